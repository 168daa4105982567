/*
 * Starts modules by name, checks a company database for damage and keeps the slots through which
 * other code reaches both. The cursor, the damaged flag, the recorder and the slots are plain
 * process-wide state without locks. A launch runs from the hourglass guard through creation and
 * parameters to Execute, and a check runs from the validation to the flag, the message and the
 * marks.
 */
#include "app/logic/Modules.h"

#include <exception>

#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "platform/UserPrompt.h"

namespace {

class FlagCursor : public IScreenCursor {
 public:
  bool IsHourglass() const override { return hourglass_; }
  void SetHourglass() override { hourglass_ = true; }
  void SetDefault() override { hourglass_ = false; }

 private:
  bool hourglass_ = false;
};

FlagCursor g_flagCursor;
IScreenCursor* g_cursor = nullptr;

int g_damaged = 0;
DamageRecorder g_damageRecorder;

// Puts the cursor back however the launch ends.
struct CursorRestore {
  ~CursorRestore() { screenCursor().SetDefault(); }
};

}  // namespace

IScreenCursor& screenCursor() { return g_cursor ? *g_cursor : g_flagCursor; }

IScreenCursor* setScreenCursor(IScreenCursor* c) {
  IScreenCursor* previous = g_cursor;
  g_cursor = c;
  return previous;
}

int ProcessLaunchHook(const QString& name, int mode, const QString& params) {
  if (name.isEmpty()) return -1;
  // Tested before the restorer below exists, so a refused second launch leaves the running
  // launch's hourglass alone.
  if (screenCursor().IsHourglass()) return -1;
  screenCursor().SetHourglass();
  // Declared before the instance, so the module is destroyed first and the cursor goes back after
  // that.
  CursorRestore restore;

  std::unique_ptr<TLaunchable> instance;
  IKaldeoModule* module = nullptr;
  try {
    instance = CreateModule(name);
    module = dynamic_cast<IKaldeoModule*>(instance.get());
  } catch (const std::exception& e) {
    showMessage(QString::fromUtf8(e.what()), PromptIcon::Error);
    return -1;
  }
  if (!module) {
    instance.reset();
    showMessage(QString::fromUtf8(kNoModuleInterfaceMessage), PromptIcon::Error);
    return -1;
  }

  // One line per line of the text; the selection parameters are joined by "\r".
  QString text = params;
  // The pairs go first; otherwise each "\r\n" would become two line breaks and add an empty line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // "a\r\nb\r" splits into "a", "b" and an empty end, which is dropped here. Empty parameters
  // likewise leave just the FormStyle line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  lines << QStringLiteral("FormStyle=%1").arg(mode == 1 ? 2 : 0);

  int result = -1;
  try {
    module->SetParams(lines);
    result = module->Execute(mode == 1);
  } catch (const std::exception& e) {
    showMessage(QString::fromUtf8(e.what()), PromptIcon::Error);
    result = -1;
  }
  // On true the pointer is given up undeleted, after a throw as well, since instance would
  // otherwise delete the module on return.
  if (module->FreesItself()) (void)instance.release();
  return result;
}

int MenuQueryHook(int /*query*/) { return 0; }

int DataDamagedFlag() { return g_damaged; }
void SetDataDamagedFlag(int flag) { g_damaged = flag; }

void setDamageRecorder(DamageRecorder recorder) { g_damageRecorder = std::move(recorder); }

int DataVerificationHook(const QString& host, const std::filesystem::path& folder, bool quiet) {
  // Cleared before the early return too, so an earlier data set's damage does not stick to one
  // that was not checked.
  g_damaged = 0;
  if (!DataModuleExists()) return 1;  // nothing to check with: not checked counts as sound
  // The texts are compared as they stand: "localhost" goes over TCP/IP.
  const bool remote = !host.isEmpty() && host != QStringLiteral("127.0.0.1");
  const std::filesystem::path file = folder / environment().appInfo.dataFile.toStdString();
  const bool sound = DM().ValidateAccDat(remote ? TServiceProtocol::TcpIp : TServiceProtocol::Local,
                                         host, file.string());
  if (sound) return 1;
  g_damaged = 1;
  if (!quiet) showMessage(QString::fromUtf8(kDamagedDataMessage), PromptIcon::Error);
  // The marks are a courtesy for the lists; the damage itself has been reported.
  if (g_damageRecorder) {
    try {
      g_damageRecorder(folder);
    } catch (...) {
    }
  }
  // Has its own try, so a recorder that threw does not keep the information file from being
  // marked.
  try {
    TDataInfomation info;
    info.ConnectMode = systemDef().connectMode;
    info.SetDataStatus(folder, kDataStatusDamaged);
  } catch (...) {
  }
  return 0;
}

TFrameworkHooks& frameworkHooks() {
  static TFrameworkHooks hooks;
  return hooks;
}

void InstallWizardHooks() {
  auto& h = frameworkHooks();
  h.menuQuery = MenuQueryHook;
  h.processLaunch = ProcessLaunchHook;
  h.dataVerification = DataVerificationHook;
}

// Also empties a verification slot that StartDataModule filled.
void ClearWizardHooks() { frameworkHooks() = TFrameworkHooks{}; }

void ConnectDataCheckHook(TDM& dm) {
  dm.setDataCheckHook([](const QString& host, const std::filesystem::path& folder, bool quiet) {
    // Looked up at each call, so filling or clearing the slot later takes effect without
    // connecting again.
    const auto& slot = frameworkHooks().dataVerification;
    return slot ? slot(host, folder, quiet) != 0 : true;
  });
}
