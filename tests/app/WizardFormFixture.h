#pragma once
// What the wizard's GUI tests share: the program's folders pointed at a generated
// installation, and a form set up as the installation's administrator left it, shown and
// active (the logon itself is not part of these tests).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/logic/DataConnection.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "database/Environment.h"
#include "generator/DemoData.h"

namespace wizardtest {

inline QString q(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void useInstallation(const schema::Installation& inst) {
  const auto put = [](const char* name, const std::filesystem::path& p) {
    qputenv(name, QByteArray(p.c_str()));
  };
  put("KALDEO_PROGRAM_DIR", inst.programDir);
  put("KALDEO_COMMON_APPDATA", inst.commonAppData);
  put("KALDEO_DOCUMENTS", inst.documentsDir);
  put("KALDEO_REGISTRY_FILE", inst.registryFile);
}

inline std::unique_ptr<TForm1> shownAdminForm(const TWizardStartInfo& start,
                                              IModuleLauncher* launcher, int adminOperator) {
  auto form = std::make_unique<TForm1>(start);
  if (form->creationRefused() || !form->startUpInitialisation()) return form;
  systemDef().jobLevel = 9;
  systemDef().groupCode = 10000;
  systemDef().loginCode = adminOperator;
  form->setModuleLauncher(launcher);
  form->setFirstShowLogon([] { return true; });
  form->show();
  form->activateWindow();
  if (!QTest::qWaitForWindowActive(form.get())) qWarning("wizard window not active");
  return form;
}

}  // namespace wizardtest
