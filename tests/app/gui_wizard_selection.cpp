// Page 2 of the wizard filled through the real data selection dialog: the program's
// launcher, the framework's launch slot and hook, the registry entry "QmDataSenkaku", and
// the dialog driven by keys, on a generated demo installation.
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include "QtTestMain.h"

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Modules.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "app/ui/TxWizard.h"
#include "controls/logic/DialogAnswers.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"

namespace fs = std::filesystem;

namespace {
QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

class WizardSelectionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  schema::Installation inst_;
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  TFrameworkLauncher launcher_;
  bool installed_ = false;

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("wizsel");
    schema::InstallationOptions o;
    o.entries = 100;
    try {
      inst_ = schema::createInstallation(root_->path() / "demo", o);
      installed_ = true;
    } catch (const std::exception& e) {
      // The operators' passwords need the project's database plugin; a build without it
      // cannot make the installation. Any other failure is a failure.
      const QString what = QString::fromLocal8Bit(e.what());
      if (!what.contains(QStringLiteral("UDR module not loaded"))) QFAIL(qPrintable(what));
      QSKIP(qPrintable(QStringLiteral("no demo installation: ") + what));
    }
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(inst_.programDir)));
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(inst_.commonAppData)));
    qputenv("KALDEO_DOCUMENTS", QFile::encodeName(q(inst_.documentsDir)));
    qputenv("KALDEO_REGISTRY_FILE", QFile::encodeName(q(inst_.registryFile)));
    previousPrompt_ = setUserPrompt(&prompt_);
    InstallWizardHooks();
    RegisterDataSentakuBox();
  }
  void cleanupTestCase() {
    ClearWizardHooks();
    if (installed_) setUserPrompt(previousPrompt_);
  }

  void page2FilledThroughTheRealDialogByKeys() {
    TWizardStartInfo start;
    auto f = std::make_unique<TForm1>(start);
    QVERIFY(!f->creationRefused());
    QVERIFY(f->startUpInitialisation());
    // The logon belongs to the first show; here the test logs the administrator on.
    systemDef().jobLevel = 9;
    systemDef().groupCode = 10000;
    systemDef().loginCode = inst_.adminOperator;
    f->setModuleLauncher(&launcher_);
    // The logon dialog at first show has its own tests: here the system database is
    // connected as the logon leaves it.
    f->setFirstShowLogon([] { return DM().fnAccDefConnected(); });
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    QTRY_VERIFY(DM().IBDatabaseDEF.connected());
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page2"));

    bool seen = false;
    QTimer::singleShot(0, [&] {
      TDataSentakuBox* box = nullptr;
      QTRY_VERIFY((box = qobject_cast<TDataSentakuBox*>(QApplication::activeModalWidget())));
      seen = true;
      QCOMPARE(box->formStyle(), 2);
      // Kinds 1 and 3 of version 10: 0001, 0003 and 0004 of the five data sets.
      QCOMPARE(box->model()->rowCount(), 3);
      QTest::keyClicks(box->grid(), "m0003");
      QTRY_COMPARE_WITH_TIMEOUT(box->model()->codeAt(box->grid()->currentIndex().row()),
                                QStringLiteral("M0003"), 3000);
      QTest::keyClick(box->grid(), Qt::Key_Return);
    });
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(f->dataConnection()->connected());
    QCOMPARE(systemDef().dataPath, inst_.dataFolders[2]);
    // A medical corporation: no company or data name row.
    auto* list = f->findChild<QTreeWidget*>("listDataInfo");
    QCOMPARE(list->topLevelItemCount(), 3);
    QVERIFY(prompt_.shown.empty());
    f.reset();
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
  }

  // Data set 0004 kept on a share folder that the product settings file declares as share
  // drive S. With the operator's automatic sharing on, choosing its row (not received)
  // receives it before it is opened, and closing the wizard stores it back.
  void autoShareReceivesBeforeUseAndStoresBackOnClose() {
    const fs::path local = inst_.dataFolders[3];
    const fs::path drive = root_->path() / "share";
    const fs::path share = drive / "tolvanezaimu" / "sv0001";
    fs::create_directories(share);
    {
      std::ofstream settings(inst_.dataDir / "TolvaneZaimu.ini", std::ios::app | std::ios::binary);
      settings << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
    }
    for (const auto& e : fs::directory_iterator(local))
      if (e.path().filename().string().rfind("qzacc.", 0) == 0)
        fs::rename(e.path(), share / e.path().filename());
    const auto sql = [&](const std::string& text) {
      fb::Database db;
      schema::openDatabase(db, (inst_.sysDir / "qzdef.fdb").string());
      fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
      tr.start();
      fb::Statement st(tr);
      st.setSql(text);
      st.execQuery();
      int v = -1;
      if (st.fieldCount() > 0 && !st.eof()) v = st.field(0).asInteger();
      st.close();
      tr.commit();
      db.disconnect();
      return v;
    };
    sql("UPDATE DATALIST SET PASNAME='" + share.string() +
        "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=4");
    const std::string shareDb = readAll(share / "qzacc.fdb");

    TWizardStartInfo start;
    auto f = std::make_unique<TForm1>(start);
    QVERIFY(f->startUpInitialisation());
    systemDef().jobLevel = 9;
    systemDef().groupCode = 10000;
    systemDef().loginCode = inst_.adminOperator;
    operatorSettings().setAutoShare(true);
    f->setModuleLauncher(&launcher_);
    f->setFirstShowLogon([] { return DM().fnAccDefConnected(); });
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    QTRY_VERIFY(DM().IBDatabaseDEF.connected());
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      TDataSentakuBox* box = nullptr;
      QTRY_VERIFY((box = qobject_cast<TDataSentakuBox*>(QApplication::activeModalWidget())));
      for (int i = 0; i < box->model()->rowCount(); ++i)
        if (box->model()->record(i)->REC == 4)
          box->grid()->setCurrentIndex(box->model()->index(i, 1));
      QCOMPARE(box->model()->record(box->grid()->currentIndex().row())->REC, 4);
      seen = true;
      QTest::keyClick(box->grid(), Qt::Key_Return);
    });
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(f->dataConnection()->connected());
    QCOMPARE(systemDef().dataPath, local);
    QCOMPARE(readAll(local / "qzacc.fdb").size(), shareDb.size());
    QCOMPARE(sql("SELECT KYOYULOCK FROM DATALIST WHERE REC=4"), 1);
    QVERIFY(readAll(share / "qzacc.ini").find("SHARE_STATUS=2") != std::string::npos);
    QCOMPARE(f->findChild<QTreeWidget*>("listDataInfo")->topLevelItemCount(), 4);

    f->close();
    QCOMPARE(sql("SELECT KYOYULOCK FROM DATALIST WHERE REC=4"), 0);
    QVERIFY(readAll(share / "qzacc.ini").find("SHARE_STATUS=1") != std::string::npos);
    // The share holds the data set as the wizard left it.
    QCOMPARE(readAll(share / "qzacc.fdb"), readAll(local / "qzacc.fdb"));
    QVERIFY(prompt_.shown.empty());
    f.reset();
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
    operatorSettings().setAutoShare(false);
  }
};

KALDEO_QTEST_MAIN(WizardSelectionTest)
#include "gui_wizard_selection.moc"
