// The data selection dialog on a generated installation, started by name through the
// module registry with the wizard's parameters, and driven through its real widgets.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include "QtTestMain.h"

#include <fstream>
#include <map>
#include "FbTestDatabase.h"
#include "TempDir.h"
#include "controls/logic/DialogAnswers.h"
#include "controls/logic/ModuleRegistry.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;

namespace {

// Typing of any characters (QTest's key clicks know ASCII only).
void typeText(QWidget* w, const QString& text) {
  // The characters go straight to the widget as a press and a release with key code 0; the line
  // edits take the event's text, so Japanese characters arrive without an input method. sendEvent
  // returns after the widget has handled the event, so the text can be checked right away.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// The default conditions of run(). On the list built in initTestCase they leave eight of the ten
// rows with a code: kinds 1 and 3 of major version 10.
const QStringList kWizardParams = {
    QStringLiteral("SyoriType=3"),     QStringLiteral("JyokenSet=1"),
    QStringLiteral("DataType=-13"),    QStringLiteral("CodeType=0"),
    QStringLiteral("DataVerMajor=10"), QStringLiteral("FormStyle=2")};

// Runs one statement in a transaction of its own and commits it before returning, so a list loaded
// afterwards reads the change.
void execSql(const std::string& sql) {
  fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
  tr.start();
  DM().IBDatabaseDEF.executeImmediate(tr, sql);
  tr.commit();
}

TDataSentakuBox* openBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<TDataSentakuBox*>(w); b && b->isVisible()) return b;
  return nullptr;
}

}  // namespace

class SelectionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  fs::path dataDir_, sysDir_;
  std::map<int, fs::path> folders_;
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;

  // Starts the module by its name with the wizard's parameters; script runs once the modal
  // dialog shows and must end it (a dialog it leaves open is cancelled).
  int run(const std::function<void(TDataSentakuBox&)>& script,
          const QStringList& params = kWizardParams) {
    bool ran = false;
    // The timer fires when the event loop of the modal dialog turns, thus while Execute below is
    // still running; that is why the lambda can use locals of this function by reference.
    QTimer::singleShot(0, [&] {
      TDataSentakuBox* box = nullptr;
      QTRY_VERIFY((box = openBox()) != nullptr);
      (void)QTest::qWaitForWindowExposed(box);
      ran = true;
      script(*box);
      // A failed check leaves just the script, so this line is still reached and closes the
      // dialog; without it Execute would not return.
      if (box->isVisible()) box->reject();
    });
    std::unique_ptr<TLaunchable> instance = CreateModule(QStringLiteral("QmDataSenkaku"));
    auto* module = dynamic_cast<IKaldeoModule*>(instance.get());
    // -100 stands for a module that could not be created or is of another type, -101 below for a
    // dialog whose script did not run. Execute itself gives 1 for a chosen row and 2 for a
    // cancelled dialog in these tests.
    if (!module) return -100;
    module->SetParams(params);
    const int result = module->Execute(true);
    if (!ran) return -101;
    return result;
  }

  // Returns the line in the present order and filter, or -1 when the list does not show the
  // record. A sort or reload shifts the lines, so look them up again afterwards.
  int lineOfRec(TDataSentakuBox& box, int rec) {
    for (int i = 0; i < box.model()->rowCount(); ++i)
      if (box.model()->record(i)->REC == rec) return i;
    return -1;
  }
  void selectRec(TDataSentakuBox& box, int rec) {
    const int line = lineOfRec(box, rec);
    box.grid()->setCurrentIndex(box.model()->index(line, 1));
  }
  // The codes stand in display order, so one comparison checks both the filter and the sort.
  QStringList codes(TDataSentakuBox& box) {
    QStringList c;
    for (int i = 0; i < box.model()->rowCount(); ++i) c << box.model()->codeAt(i);
    return c;
  }
  // Asks the table instead of the model, to see what was really stored: 0 is unlocked, another
  // number the operator holding the lock, -1 a record that does not exist.
  int lockOf(int rec) {
    fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT DATALOCK FROM DATALIST WHERE REC=" + std::to_string(rec));
    q.execQuery();
    const int v = q.eof() ? -1 : q.fieldByName("DATALOCK").asInteger();
    q.close();
    tr.commit();
    return v;
  }
  std::vector<int> recsInTable() {
    std::vector<int> out;
    fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT REC FROM DATALIST ORDER BY REC");
    for (q.execQuery(); !q.eof(); q.next()) out.push_back(q.fieldByName("REC").asInteger());
    q.close();
    tr.commit();
    return out;
  }
  // Gives the first field of the first row. A missing row and a NULL both come back as the same
  // marker text, which keeps them apart from an empty text. Trailing blanks are cut because
  // Firebird pads CHAR columns. The bytes are not decoded; tests with Japanese text pass them
  // through cp932::decode.
  std::string textOf(const std::string& sql) {
    fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql(sql);
    q.execQuery();
    std::string v = q.eof() || q.field(0).isNull() ? std::string("<null>") : q.field(0).asString();
    q.close();
    tr.commit();
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  // Runs script on the next modal dialog named name once it shows.
  void onModal(const char* name, bool& seen, const std::function<void(QWidget*)>& script) {
    // script is copied because the timer fires after this function has returned; seen stays a
    // reference, so the caller's variable must live until the dialog has closed. Call this before
    // the click that opens the dialog: the click does not return while the modal dialog is up.
    QTimer::singleShot(0, [name, &seen, script] {
      QWidget* w = nullptr;
      QTRY_VERIFY((w = QApplication::activeModalWidget()) &&
                  w->objectName() == QLatin1String(name));
      (void)QTest::qWaitForWindowExposed(w);
      seen = true;
      script(w);
    });
  }
  // Drops the connection first, so that fnAccDefConnected connects again with the new mode and
  // host. Client mode goes to the Firebird server on this machine; stand-alone mode has no host
  // name.
  void useClientMode(bool on) {
    DM().IBDatabaseDEF.disconnect();
    systemDef().connectMode = on ? 1 : 0;
    systemDef().hostName = on ? QStringLiteral("127.0.0.1") : QString();
    QVERIFY(DM().fnAccDefConnected());
  }

 private slots:
  void initTestCase() {
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(12);
    QApplication::setFont(f);
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("selgui");
    dataDir_ = root_->path() / "TolvaneZaimu";
    sysDir_ = dataDir_ / "data";
    fs::create_directories(sysDir_);
    {
      fb::Database db;
      settings_test::createFromSchema(db, sysDir_ / "qzdef.fdb", settings_test::systemScripts());
      fb::executeScript(db, seltest::dataListInsertProcedure());
      // The data server's file test, which the client mode's list refresh asks (the test
      // server has the plugin behind it).
      const std::string all = settings_test::readSchema("system_procedures.sql");
      for (const char* proc : {"FILEOPERATION", "LONGTOSHORTFILENAME"}) {
        // Cuts one statement out of the script, from its CREATE PROCEDURE to the first semicolon
        // after it, that one included. This fits a declaration without semicolons inside; a
        // procedure with a body would be cut short.
        const std::size_t from = all.find(std::string("CREATE PROCEDURE ") + proc);
        QVERIFY(from != std::string::npos);
        fb::executeScript(db, all.substr(from, all.find(';', from) + 1 - from));
      }
      db.disconnect();
    }
    // Three real data sets; the list also names an individual's and a version-9 data set.
    const std::pair<int, schema::ChartKind> sets[] = {{1, schema::ChartKind::Corporation},
                                                      {3, schema::ChartKind::Medical},
                                                      {4, schema::ChartKind::Corporation}};
    for (const auto& [n, chart] : sets) {
      schema::CompanyPlan plan;
      plan.chart = chart;
      plan.entries = 20;
      if (n == 4) plan.entText = "北辰工業";  // what the client-mode refresh reads back
      const fs::path folder =
          sysDir_ / QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')).toStdString();
      fs::create_directories(folder);
      schema::createCompanyDataSet((folder / "qzacc.fdb").string(), plan);
      folders_[n] = folder;
    }
    environment().dataDir = dataDir_;
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    environment().appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
    systemDef().sysDir = sysDir_;
    systemDef().connectMode = 0;
    systemDef().groupCode = 10000;
    systemDef().loginCode = 10;
    systemDef().jobLevel = 9;
    systemDef().dbUser = QStringLiteral("SYSDBA");  // the services of the client mode
    CreateDataModule();
    InstallDataInfoWriter(DM());
    QVERIFY(DM().fnAccDefConnected());
    // REC, code, folder ("~" the data folder), kind, major version.
    struct Row {
      int rec;
      const char* code;
      std::string folder;
      int kind;
      int major;
    };
    // Records 1, 3 and 4 have a generated database, the rest lead nowhere at this point. AB02 and
    // ab04 differ in case, which matters for the search and the sort; C0002 falls out of the
    // wizard's filter by its kind and C0005 by its version.
    const Row rows[] = {{1, "C0001", "~/0001", 1, 10}, {2, "C0002", "~/0002", 2, 10},
                        {3, "C0003", "~/0003", 3, 10}, {4, "C0004", "~/0004", 1, 10},
                        {5, "C0005", "~/0005", 1, 9},  {11, "AX01", "~/0011", 1, 10},
                        {12, "AB02", "~/0012", 1, 10}, {13, "ZZ03", "~/0013", 1, 10},
                        {14, "ab04", "~/0014", 1, 10}, {15, "WIN5", "\\\\srv\\gone\\0015", 1, 10}};
    for (const Row& r : rows) {
      // The tilde stands for the data folder: ~/0001 becomes sysDir_ with /0001 behind it. The
      // path on another computer has none and is stored as it is.
      std::string pas = r.folder;
      if (pas[0] == '~') pas = sysDir_.string() + pas.substr(1);
      // Texts are encoded as CP932 before they go into the statement, as the list holds them in
      // that form. Major version 9 gives VER_TEXT 9.2 and 10 gives 10.2, the two versions the
      // search dialog later offers.
      execSql(
          std::string("INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,SHOUGOU,PASNAME,DATATYPE,NENDO,") +
          "KISHU,KIMATU,VER_MAJOR,VER_MINOR1,VER_TEXT,DATACODE) VALUES(10000," +
          std::to_string(r.rec) + ",'" + cp932::encode(QStringLiteral("データ%1").arg(r.rec)) +
          "','" + cp932::encode(QStringLiteral("株式会社データ%1").arg(r.rec)) + "','" + pas +
          "'," + std::to_string(r.kind) + ",1,'2024-04-01','2025-03-31'," +
          std::to_string(r.major) + ",2,'" + std::to_string(r.major) + ".2','" + r.code + "')");
    }
    // Operator 10 is the one logged in; 11 plays the other person who holds a lock or uses a data
    // set.
    for (int op : {10, 11})
      execSql("INSERT INTO OPERATOR(GROUPID,OPCODE,OPNAME,JOBLEVEL) VALUES(10000," +
              std::to_string(op) + ",'" + cp932::encode(QStringLiteral("担当%1").arg(op)) + "',9)");
    // Empty rows, as a new data list has them.
    for (int rec = 6; rec <= 10; ++rec)
      execSql("INSERT INTO DATALIST(GROUPID,REC,PASNAME) VALUES(10000," + std::to_string(rec) +
              ",'" +
              (sysDir_ / QStringLiteral("%1").arg(rec, 4, 10, QLatin1Char('0')).toStdString())
                  .string() +
              "')");
    previousPrompt_ = setUserPrompt(&prompt_);
    CreateDataModule();
    QVERIFY(DM().fnAccDefConnected());
  }
  void cleanupTestCase() {
    DestroyDataModule();
    setUserPrompt(previousPrompt_);
  }
  // The tests share one list and one data module, so what a test leaves in memory is cleared
  // before the next. Deleting KENSAKUJYOKEN drops the stored sort order and search conditions,
  // which the dialog would otherwise pick up when it opens.
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    DialogAnswers::clear();
    systemDef().dataPath.clear();
    execSql("DELETE FROM KENSAKUJYOKEN");
  }
  void cleanup() {
    // A client mode test that ends early at a failed check would otherwise hand its connection to
    // the next test.
    if (systemDef().connectMode != 0) useClientMode(false);
  }

  void registeredUnderItsNameAndFiltersByTheWizardsConditions() {
    // run() creates the module as QmDataSenkaku; asking in lower case shows that the registry
    // ignores case.
    QVERIFY(IsModuleRegistered(QStringLiteral("qmdatasenkaku")));
    const int result = run([&](TDataSentakuBox& box) {
      QCOMPARE(box.windowTitle(), QStringLiteral("データ選択"));
      QCOMPARE(box.processingType(), 3);
      QCOMPARE(box.formStyle(), 2);
      // Kinds 1 and 3 of major version 10: not the individual's 0002, not version 9's 0005.
      QCOMPARE(codes(box),
               (QStringList{"C0001", "C0003", "C0004", "AX01", "AB02", "ZZ03", "ab04", "WIN5"}));
      QVERIFY(!box.grid()->isColumnHidden(TDataSentakuModel::colShared));
      QVERIFY(box.grid()->isColumnHidden(TDataSentakuModel::colKey));
      for (int c = TDataSentakuModel::colLock; c < TDataSentakuModel::kColumnCount; ++c)
        QVERIFY(box.grid()->isColumnHidden(c));
      QCOMPARE(box.findChild<QPushButton*>("KeyF3")->text(), QStringLiteral("F3:"));
      QVERIFY(!box.findChild<QPushButton*>("ButtonSearch")->isEnabled());
      QVERIFY(box.findChild<QPushButton*>("KeyF12")->isEnabled());
      // The folder column shortens paths below environment().dataDir: the database has the full
      // path, and since sysDir_ is the folder data inside dataDir_, the first row reads
      // ~/data/0001.
      QCOMPARE(box.model()
                   ->data(box.model()->index(0, TDataSentakuModel::colFolder), Qt::DisplayRole)
                   .toString(),
               QStringLiteral("~/data/0001"));
      // The two left out are not simply missing: the hint under the list says why.
      box.grid()->setFocus();
      QTRY_VERIFY(
          box.findChild<QPlainTextEdit*>("HintArea")
              ->toPlainText()
              .contains(QStringLiteral("表示していないデータが2件あります（データ区分が対象外 "
                                       "1件、データバージョンが対象外 1件）")));
      saveShot(&box, "selection_standalone");
      QTest::keyClick(box.grid(), Qt::Key_Escape);
    });
    QCOMPARE(result, 2);
  }

  // The product writes the version text in CP932, as the other texts of the list.
  void versionTextIsShownAsTheProductWroteIt() {
    execSql("UPDATE DATALIST SET VER_TEXT = '" + cp932::encode(QStringLiteral("令和6年版")) +
            "' WHERE REC = 1");
    run([&](TDataSentakuBox& box) {
      const int line = lineOfRec(box, 1);
      QCOMPARE(box.model()
                   ->data(box.model()->index(line, TDataSentakuModel::colVersion), Qt::DisplayRole)
                   .toString(),
               QStringLiteral("令和6年版"));
      QTest::keyClick(box.grid(), Qt::Key_Escape);
    });
    // Put back because the search dialog test counts the different versions in the list.
    execSql("UPDATE DATALIST SET VER_TEXT = '10.2' WHERE REC = 1");
  }

  void modelPassesTheItemModelTester() {
    run([&](TDataSentakuBox& box) {
      // The tester is attached before LoadList, so the signals of a reload are checked along with
      // the rows. In QtTest mode a broken rule counts as a failed test.
      QAbstractItemModelTester tester(box.model(),
                                      QAbstractItemModelTester::FailureReportingMode::QtTest);
      box.LoadList();
      QVERIFY(box.model()->rowCount() > 0);
    });
  }

  void typedCodeMovesToTheNextMatchAndWraps() {
    run([&](TDataSentakuBox& box) {
      // In record order the rows run AX01, AB02, ZZ03, ab04, WIN5. Starting at ZZ03, AB leads
      // forward to ab04, which shows that case does not matter; searching on from ab04 finds
      // nothing up to the end and comes round to AB02.
      selectRec(box, 13);  // ZZ03
      QTest::keyClick(box.grid(), Qt::Key_A);
      QTest::keyClick(box.grid(), Qt::Key_B);
      QVERIFY(box.findChild<QLabel*>("SearchBox")->isVisible());
      QCOMPARE(box.findChild<QLabel*>("SearchBox")->text(), QStringLiteral("AB"));
      saveShot(&box, "selection_search");
      QTRY_COMPARE_WITH_TIMEOUT(box.model()->codeAt(box.grid()->currentIndex().row()),
                                QStringLiteral("ab04"), 2000);
      QVERIFY(!box.findChild<QLabel*>("SearchBox")->isVisible());
      // From the last match the search wraps to the top.
      QTest::keyClick(box.grid(), Qt::Key_A);
      QTest::keyClick(box.grid(), Qt::Key_B);
      QTRY_COMPARE_WITH_TIMEOUT(box.model()->codeAt(box.grid()->currentIndex().row()),
                                QStringLiteral("AB02"), 2000);
    });
  }

  void tabFromTheGridReachesTheButtonsAndComesBack() {
    run([&](TDataSentakuBox& box) {
      selectRec(box, 13);
      box.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&box));
      box.grid()->setFocus();
      QStringList reached;
      // The grid has the focus at the start, so the first pass runs without asking; later passes
      // stop once Tab has come back to it. Twelve steps bound the loop if the focus does not
      // return.
      for (int i = 0; i < 12 && (i == 0 || QApplication::focusWidget() != box.grid()); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
      }
      QVERIFY2(reached.contains("ButtonInfo"), qPrintable(reached.join(',')));
      QVERIFY2(reached.contains("ButtonRefresh"), qPrintable(reached.join(',')));
      QCOMPARE(reached.last(), QStringLiteral("Grid"));
      // The row stays where it was: Tab no longer walks the grid's cells.
      QCOMPARE(box.model()->codeAt(box.grid()->currentIndex().row()), QStringLiteral("ZZ03"));
    });
  }

  void damagedRowIsRedAndCannotBeChosen() {
    // Status 1 marks the row as damaged: it turns red, the F12 button is disabled and neither F12
    // nor Return in the grid may close the dialog.
    execSql("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=4");
    const int result = run([&](TDataSentakuBox& box) {
      selectRec(box, 4);
      const int line = lineOfRec(box, 4);
      QCOMPARE(box.model()->data(box.model()->index(line, 2), Qt::ForegroundRole).value<QColor>(),
               QColor(255, 0, 0));
      QVERIFY(!box.findChild<QPushButton*>("KeyF12")->isEnabled());
      QTest::keyClick(box.grid(), Qt::Key_F12);
      QTest::keyClick(box.grid(), Qt::Key_Return);
      QVERIFY(box.isVisible());
      saveShot(&box, "selection_damaged");
    });
    // Reset ahead of the checks below, so a failing one does not leave the row marked for the
    // tests that follow.
    execSql("UPDATE DATALIST SET DATA_STATUS=0 WHERE REC=4");
    QCOMPARE(result, 2);
    QVERIFY(systemDef().dataPath.empty());
  }

  // In use while a process holds the database file (the embedded engine locks the file of
  // every attachment; here this test holds the lock): the status box. Once nobody holds it,
  // the same mark of this computer is stale: set free, and the row is chosen.
  void folderInUseRefusedStandAloneWithTheStatusBox() {
    const fs::path folder = folders_[4];
    {
      // Status 2 means in use, and the stored operator code has to come out as operator 11 in the
      // message. The IniFile lives in a block of its own and is gone before the dialog reads the
      // file.
      IniFile ini(folder / "qzacc.ini");
      ini.writeInteger(u"DATASTS"_qs, u"STATUS"_qs, 2);
      ini.writeInteger(u"DATASTS"_qs, u"OPCODE"_qs, 100000011);
    }
    const int holder = ::open((folder / "qzacc.fdb").c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    // flock ties a lock to the opened file, not to the process, so this shared lock also conflicts
    // with an exclusive one asked for through another open in the same process.
    QCOMPARE(::flock(holder, LOCK_SH), 0);
    DialogAnswers::setNextAnswer(1);
    const int result = run([&](TDataSentakuBox& box) {
      selectRec(box, 4);
      QTest::keyClick(box.grid(), Qt::Key_F12);
      QVERIFY(box.isVisible());
    });
    ::close(holder);
    QCOMPARE(result, 2);
    QCOMPARE(DialogAnswers::answered().size(), std::size_t(1));
    const auto& a = DialogAnswers::answered()[0];
    QCOMPARE(a.title, QStringLiteral("選択データの状態"));
    QVERIFY2(
        a.text.startsWith(QStringLiteral(
            "このデータは使用中のため処理が行えません。\r前回、異常終了した場合は情報ボタンを押し"
            "てデータの状態をクリアして下さい。\n【データフォルダ】\n　")),
        qPrintable(a.text));
    QVERIFY(a.text.contains(QStringLiteral("【オペレータ】\n　11\n")));
    QVERIFY(systemDef().dataPath.empty());

    // The lock is released but the mark in qzacc.ini is unchanged. This time the row is accepted
    // and the status goes from 2 to 1.
    const int chosen = run([&](TDataSentakuBox& box) {
      selectRec(box, 4);
      QTest::keyClick(box.grid(), Qt::Key_F12);
    });
    QCOMPARE(chosen, 1);
    QCOMPARE(systemDef().dataPath, folder);
    QCOMPARE(TDataInfomation::ReadInfoFile(folder / "qzacc.ini").Status, std::uint8_t(1));
    // Later tests start from a folder without an information file, and init does not remove one.
    systemDef().dataPath.clear();
    fs::remove(folder / "qzacc.ini");
  }

  void chosenRowLeavesItsFolderAsTheDataPath() {
    const int result = run([&](TDataSentakuBox& box) {
      selectRec(box, 1);
      QTest::keyClick(box.grid(), Qt::Key_Return);
    });
    QCOMPARE(result, 1);
    QCOMPARE(systemDef().dataPath, folders_[1]);
  }

  void rowFromAnotherComputerIsShownAndRefused() {
    const int result = run([&](TDataSentakuBox& box) {
      const int line = lineOfRec(box, 15);
      QVERIFY(line >= 0);
      // The stored path has backslashes; the record gives it with forward slashes. The row can be
      // selected, but F12 finds no data there, says so once and leaves the dialog open.
      QCOMPARE(box.model()->record(line)->LocalPath, fs::path("//srv/gone/0015"));
      selectRec(box, 15);
      QTest::keyClick(box.grid(), Qt::Key_F12);
      QVERIFY(box.isVisible());
    });
    QCOMPARE(result, 2);
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QCOMPARE(prompt_.shown[0].text, QStringLiteral("このフォルダには財務データがありません。\r"));
  }

  void cancelAfterThePreviousDataWasDeletedSaysSo() {
    // The folder exists but has no database file, so as the previous choice it counts as deleted.
    // Cancelling reports this and leaves dataPath as it was.
    const fs::path gone = sysDir_ / "0009";
    fs::create_directories(gone);
    systemDef().dataPath = gone;
    const int result =
        run([&](TDataSentakuBox& box) { QTest::keyClick(box.grid(), Qt::Key_Escape); });
    QCOMPARE(result, 2);
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QCOMPARE(prompt_.shown[0].text, QStringLiteral("前回、選択したデータは削除されています。\r"));
    QCOMPARE(systemDef().dataPath, gone);
    // A usable previous choice is set back.
    prompt_.shown.clear();
    systemDef().dataPath = folders_[3];
    run([&](TDataSentakuBox& box) { QTest::keyClick(box.grid(), Qt::Key_Escape); });
    QVERIFY(prompt_.shown.empty());
    QCOMPARE(systemDef().dataPath, folders_[3]);
  }

  void detailRenamesTheRowAndClearsAStatusLeftBehind() {
    const fs::path folder = folders_[3];
    {
      // A mark of use with no process holding the database, as an ended program may leave it. The
      // detail dialog then offers the check box that clears it.
      IniFile ini(folder / "qzacc.ini");
      ini.writeInteger(u"DATASTS"_qs, u"STATUS"_qs, 2);
      ini.writeInteger(u"DATASTS"_qs, u"OPCODE"_qs, 100000010);
    }
    run([&](TDataSentakuBox& box) {
      selectRec(box, 3);
      bool seen = false;
      QTimer::singleShot(0, [&] {
        QWidget* w = nullptr;
        QTRY_VERIFY((w = QApplication::activeModalWidget()) &&
                    w->objectName() == QLatin1String("TDataSyosaiInfoBox"));
        seen = true;
        QCOMPARE(w->windowTitle(), QStringLiteral("データの詳細情報"));
        QCOMPARE(w->findChild<QLabel*>("Status")->text(), QStringLiteral("使用中"));
        auto* clear = w->findChild<QCheckBox*>("ClearStatus");
        QVERIFY(clear->isVisible());
        clear->setChecked(true);
        auto* name = w->findChild<QLineEdit*>("ListName");
        name->setText(QStringLiteral("健生会本院"));
        saveShot(w, "selection_detail");
        QTest::mouseClick(w->findChild<QPushButton*>("OkButton"), Qt::LeftButton);
      });
      QTest::mouseClick(box.findChild<QPushButton*>("ButtonInfo"), Qt::LeftButton);
      QVERIFY(seen);
      QCOMPARE(
          box.model()->data(box.model()->index(lineOfRec(box, 3), 2), Qt::DisplayRole).toString(),
          QStringLiteral("健生会本院"));
    });
    // OK writes both changes: the status goes back to 1, and the new name lands in the information
    // file, the DATALIST row and the line on screen.
    const IniFile ini(folder / "qzacc.ini");
    QCOMPARE(ini.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
    QCOMPARE(ini.readString(u"DATAINFO"_qs, u"DATALISTNAME"_qs), QStringLiteral("健生会本院"));
    fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT ENTTEXT FROM DATALIST WHERE REC=3");
    q.execQuery();
    QCOMPARE(cp932::decode(q.fieldByName("ENTTEXT").asString()).trimmed(),
             QStringLiteral("健生会本院"));
    q.close();
    tr.commit();
    // The refresh test further down depends on folder 0003 having no information file.
    fs::remove(folder / "qzacc.ini");
  }

  void storedSortColumnSixRestoresTheSortByCode() {
    run([](TDataSentakuBox&) {});  // the first run stores the conditions row
    // The stored column numbers are not those of the grid: 6 stands for the code, which is grid
    // column 1, and 1 for the name, which is grid column 2. Type 0 sorts ascending, 1 descending.
    execSql("UPDATE KENSAKUJYOKEN SET SORTCOL=6, SORTTYPE=0");
    run([&](TDataSentakuBox& box) {
      QCOMPARE(box.sortColumn(), 1);
      // Upper case comes before lower case here, so ab04 stands behind ZZ03, unlike in the search
      // by typing, which ignores case.
      QCOMPARE(codes(box),
               (QStringList{"AB02", "AX01", "C0001", "C0003", "C0004", "WIN5", "ZZ03", "ab04"}));
      QVERIFY(box.model()
                  ->headerData(1, Qt::Horizontal, Qt::DisplayRole)
                  .toString()
                  .endsWith(QStringLiteral("▲")));
      // A click on the name header sorts by name; the order is stored when it closes.
      box.grid()->horizontalHeader()->sectionClicked(2);
      QCOMPARE(box.sortColumn(), 2);
      box.grid()->horizontalHeader()->sectionClicked(2);
      QVERIFY(box.sortDescending());
    });
    fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT SORTCOL,SORTTYPE FROM KENSAKUJYOKEN");
    q.execQuery();
    QVERIFY(!q.eof());
    QCOMPARE(q.fieldByName("SORTCOL").asInteger(), 1);  // stored 1 = the name column
    QCOMPARE(q.fieldByName("SORTTYPE").asInteger(), 1);
    q.close();
    tr.commit();
  }

  void clientModeShowsTheKeyColumnAndThePlaces() {
    useClientMode(true);
    const int result = run([&](TDataSentakuBox& box) {
      QCOMPARE(box.windowTitle(), QStringLiteral("データ選択（サーバー）"));
      QVERIFY(box.grid()->isColumnHidden(TDataSentakuModel::colShared));
      QVERIFY(!box.grid()->isColumnHidden(TDataSentakuModel::colKey));
      auto* places = box.findChild<QComboBox*>("PlaceList");
      QVERIFY(places->isVisible());
      QCOMPARE(places->count(), 1);
      QVERIFY(!box.findChild<QWidget*>("AutoShare")->isVisible());
      saveShot(&box, "selection_client");
      // A click on the key column locks the row for this operator, a second one unlocks it.
      const int line = lineOfRec(box, 3);
      // visualRect counts from the corner of the viewport, without the headers, so the click goes
      // to the viewport and not to the grid itself.
      const QRect cell =
          box.grid()->visualRect(box.model()->index(line, TDataSentakuModel::colKey));
      QTest::mouseClick(box.grid()->viewport(), Qt::LeftButton, {}, cell.center());
      // The lock value is the code of the operator who set it, here loginCode 10. Model and table
      // are checked apart, as the list could show a lock that was not stored.
      QCOMPARE(box.model()->record(line)->DATALOCK, 10);
      QCOMPARE(lockOf(3), 10);
      QVERIFY(!box.model()
                   ->data(box.model()->index(line, TDataSentakuModel::colKey), Qt::DecorationRole)
                   .isNull());
      saveShot(&box, "selection_client_locked");
      QTest::mouseClick(box.grid()->viewport(), Qt::LeftButton, {}, cell.center());
      QCOMPARE(lockOf(3), 0);
      // Locked by another operator: the lock stays, the box names the operator.
      execSql("UPDATE DATALIST SET DATALOCK=11 WHERE REC=4");
      // The row was changed behind the dialog's back, so the list must be read again before the
      // model knows of the other operator's lock.
      box.LoadList();
      DialogAnswers::setNextAnswer(1);
      const int other = lineOfRec(box, 4);
      QTest::mouseClick(
          box.grid()->viewport(), Qt::LeftButton, {},
          box.grid()->visualRect(box.model()->index(other, TDataSentakuModel::colKey)).center());
      QCOMPARE(lockOf(4), 11);
      QCOMPARE(DialogAnswers::answered().size(), std::size_t(1));
      QCOMPARE(DialogAnswers::answered()[0].title, QStringLiteral("ロックデータの状態"));
      QVERIFY(DialogAnswers::answered()[0].text.contains(QStringLiteral("【オペレータ】\n　11\n")));
      // Unlocked directly in the table, as a click of operator 10 does not release the lock of
      // operator 11.
      execSql("UPDATE DATALIST SET DATALOCK=0 WHERE REC=4");
      QTest::keyClick(box.grid(), Qt::Key_Escape);
    });
    QCOMPARE(result, 2);
  }

  void detailNoteFollowsTheRestrictionAndTheNameTakesFortyBytes() {
    struct Case {
      int allData;
      bool note;
      const char* shot;
    };
    // Operator 11 restricted to some data sets (all-data setting 0) is told nothing about
    // a freedom it does not have.
    const Case cases[] = {{0, false, "selection_detail_restricted"},
                          {1, true, "selection_detail_unrestricted"}};
    // These globals outlive the test and init does not reset them, so they are saved here and put
    // back after the loop.
    const int savedAll = operatorSettings().allDataSetting;
    const int savedLevel = systemDef().jobLevel;
    const int savedLogin = systemDef().loginCode;
    systemDef().loginCode = 11;
    systemDef().jobLevel = 0;
    for (const Case& c : cases) {
      operatorSettings().allDataSetting = c.allData;
      run([&](TDataSentakuBox& box) {
        selectRec(box, 1);
        bool seen = false;
        onModal("TDataSyosaiInfoBox", seen, [&](QWidget* w) {
          auto* note = w->findChild<QLabel*>("NoRestriction");
          QCOMPARE(note != nullptr && note->isVisible(), c.note);
          if (note)
            QCOMPARE(note->text(),
                     QStringLiteral("現在、オペレータ毎のデータ選択は制限されていません。"));
          auto* name = w->findChild<QLineEdit*>("ListName");
          name->selectAll();
          QTest::keyClicks(name, QString(45, QLatin1Char('A')));
          QCOMPARE(name->text(), QString(40, QLatin1Char('A')));
          name->selectAll();
          // 25 characters of two bytes make 50; the field stops at 20, which fill the 40 bytes.
          typeText(name, QString(25, QChar(0x3042)));  // あ, two bytes each
          QCOMPARE(name->text(), QString(20, QChar(0x3042)));
          name->selectAll();
          // ABC and the four half-width characters take one byte each in CP932, 7 in total. 33
          // bytes remain: 16 characters of two bytes bring it to 39, and a seventeenth would make
          // 41.
          typeText(name, QStringLiteral("ABCﾃﾞｰﾀ") + QString(18, QChar(0x4F1A)));
          QCOMPARE(name->text(), QStringLiteral("ABCﾃﾞｰﾀ") + QString(16, QChar(0x4F1A)));
          QVERIFY(saveShot(w, c.shot));
          QTest::mouseClick(w->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        });
        QTest::mouseClick(box.findChild<QPushButton*>("ButtonInfo"), Qt::LeftButton);
        QVERIFY(seen);
      });
    }
    operatorSettings().allDataSetting = savedAll;
    systemDef().jobLevel = savedLevel;
    systemDef().loginCode = savedLogin;
  }

  void searchDialogFiltersTheListAndClearingRestoresIt() {
    // SyoriType 0 opens the list without the wizard's filter, and the user's own search is
    // available.
    const QStringList manage = {QStringLiteral("SyoriType=0"), QStringLiteral("FormStyle=2")};
    int all = 0;
    run(
        [&](TDataSentakuBox& box) {
          all = box.model()->rowCount();
          auto* search = box.findChild<QPushButton*>("ButtonSearch");
          auto* clear = box.findChild<QPushButton*>("ButtonSearchClear");
          QVERIFY(search->isEnabled());
          QVERIFY(!clear->isEnabled());
          bool seen = false;
          onModal("TDataListKensakuBox", seen, [&](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("検索条件の設定"));
            auto* code = w->findChild<QLineEdit*>("Code");
            QTest::keyClicks(code, QStringLiteral("ab"));
            // Only the versions and persons the list has are offered.
            auto* version = w->findChild<QComboBox*>("Version");
            QCOMPARE(version->count(), 3);  // none, 9.2, 10.2
            QVERIFY(saveShot(w, "selection_search_dialog"));
            QTest::mouseClick(w->findChild<QPushButton*>("OkButton"), Qt::LeftButton);
          });
          QTest::mouseClick(search, Qt::LeftButton);
          QVERIFY(seen);
          QCOMPARE(codes(box), (QStringList{"AB02", "ab04"}));
          QVERIFY(clear->isEnabled());
          QVERIFY(box.searchActive());
          QVERIFY(saveShot(&box, "selection_search_active"));
          QTest::mouseClick(clear, Qt::LeftButton);
          QCOMPARE(box.model()->rowCount(), all);
          QVERIFY(!clear->isEnabled());
        },
        manage);
    QCOMPARE(textOf("SELECT JYOKENUSE FROM KENSAKUJYOKEN"), std::string("0"));

    // "毎回有効": the next opening starts filtered, and clearing switches it off for good.
    run(
        [&](TDataSentakuBox& box) {
          bool seen = false;
          onModal("TDataListKensakuBox", seen, [&](QWidget* w) {
            w->findChild<QLineEdit*>("Code")->setText(QStringLiteral("C000"));
            auto* kind = w->findChild<QComboBox*>("DataKind");
            // Looks the entry up by its value 1, so its place in the drop-down does not matter.
            kind->setCurrentIndex(kind->findData(1));
            w->findChild<QCheckBox*>("EveryTime")->setChecked(true);
            QTest::keyClick(w, Qt::Key_Return);
          });
          QTest::mouseClick(box.findChild<QPushButton*>("ButtonSearch"), Qt::LeftButton);
          QVERIFY(seen);
        },
        manage);
    QCOMPARE(textOf("SELECT DATACODE FROM KENSAKUJYOKEN"), std::string("C000"));
    run(
        [&](TDataSentakuBox& box) {
          // C000 fits C0001 to C0005; kind 1 then removes C0002 (kind 2) and C0003 (kind 3). C0005
          // stays, as no version was set.
          QCOMPARE(codes(box), (QStringList{"C0001", "C0004", "C0005"}));
          auto* clear = box.findChild<QPushButton*>("ButtonSearchClear");
          QVERIFY(clear->isEnabled());
          QTest::mouseClick(clear, Qt::LeftButton);
          QCOMPARE(box.model()->rowCount(), all);
        },
        manage);
    // Clearing changes the stored row too, otherwise the next opening would start filtered again.
    QCOMPARE(textOf("SELECT JYOKENUSE FROM KENSAKUJYOKEN"), std::string("0"));
    // The wizard's own conditions rule: no user search there.
    run([&](TDataSentakuBox& box) {
      QVERIFY(!box.findChild<QPushButton*>("ButtonSearch")->isEnabled());
      QVERIFY(!box.searchActive());
    });
  }

  // One refresh deals with three cases: a folder with an information file but no database, one
  // with incomplete information, and one with a database but no information file.
  void refreshWritesInformationBackAndEmptiesRowsWithoutData() {
    // Folder 0002 lost its database and kept its information file.
    const fs::path gone = sysDir_ / "0002";
    fs::create_directories(gone);
    {
      IniFile ini(gone / "qzacc.ini");
      ini.writeString(u"DATAINFO"_qs, u"DATALISTNAME"_qs, u"データ2"_qs);
    }
    // Read instead of written out, since an earlier test renames this row.
    const std::string before3 = textOf("SELECT ENTTEXT FROM DATALIST WHERE REC=3");
    // Folder 0001's information lacks the list name and the update lock.
    {
      // Written by hand rather than through IniFile: CP932 bytes and CR LF line ends, with
      // DATALISTNAME and UPDATE_LOCK left out. The unnamed stream closes the file at the end of
      // the statement, before the dialog opens.
      std::ofstream(folders_[1] / "qzacc.ini", std::ios::binary)
          << "[DATASTS]\r\nSTATUS=1\r\n[DATAINFO]\r\nSHOUGOU="
          << cp932::encode(QStringLiteral("東西商事"))
          << "\r\nCODE=C0001\r\nDATAKBN=1\r\nNENDO=4\r\nKISHU=2024/04/01\r\nKIMATU=2025/03/31\r\n"
             "VERSION1=10.2.0\r\n";
    }
    prompt_.answers.push_back(PromptResult::Yes);
    run(
        [&](TDataSentakuBox& box) {
          selectRec(box, 4);
          QTest::mouseClick(box.findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
          QCOMPARE(box.model()->record(box.grid()->currentIndex().row())->REC, 4);
        },
        {QStringLiteral("SyoriType=0"), QStringLiteral("FormStyle=2")});
    QVERIFY(!fs::exists(gone / "qzacc.ini"));
    // An emptied row has an empty text here, not NULL; textOf tells the two apart.
    QCOMPARE(textOf("SELECT ENTTEXT FROM DATALIST WHERE REC=2"), std::string());
    const IniFile ini(folders_[1] / "qzacc.ini");
    // The missing list name is filled from SHOUGOU and the missing lock becomes 0, while VERSION1,
    // which was there, is kept.
    QCOMPARE(ini.readString(u"DATAINFO"_qs, u"DATALISTNAME"_qs), QStringLiteral("東西商事"));
    QCOMPARE(ini.readString(u"DATASTS"_qs, u"UPDATE_LOCK"_qs), QStringLiteral("0"));
    QCOMPARE(ini.readString(u"DATAINFO"_qs, u"VERSION1"_qs), QStringLiteral("10.2.0"));
    QCOMPARE(cp932::decode(textOf("SELECT ENTTEXT FROM DATALIST WHERE REC=1")),
             QStringLiteral("東西商事"));
    // Folder 0003 has no information file, and opening it here writes none: the row keeps
    // what it had instead of the defaults of a missing file.
    QCOMPARE(textOf("SELECT ENTTEXT FROM DATALIST WHERE REC=3"), before3);
  }

  void clientModeRefreshRenumbersAndKeepsTheCurrentRow() {
    useClientMode(true);
    // Leaves 13 rows with a gap after 6. Renumbering closes it: 9 becomes 7, 10 becomes 8, 11
    // becomes 9 and 12 becomes 10, while the rows before the gap keep their numbers.
    execSql("DELETE FROM DATALIST WHERE REC IN (7,8)");
    prompt_.answers.push_back(PromptResult::Yes);
    const std::string folder4 = (sysDir_ / "0004").string();
    run(
        [&](TDataSentakuBox& box) {
          selectRec(box, 12);
          // The path identifies the row across the refresh, as the record number changes. It is
          // copied, because the reload may replace the record behind the pointer.
          const std::string pas = box.model()->record(box.grid()->currentIndex().row())->PASNAME;
          QTest::mouseClick(box.findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
          const TDataListRec* cur = box.model()->record(box.grid()->currentIndex().row());
          QVERIFY(cur);
          QCOMPARE(cur->PASNAME, pas);
          QCOMPARE(cur->REC, 10);
          QVERIFY(saveShot(&box, "selection_client_refreshed"));
        },
        {QStringLiteral("SyoriType=0"), QStringLiteral("FormStyle=2")});
    QCOMPARE(recsInTable(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    QCOMPARE(textOf("SELECT REC FROM DATALIST WHERE PASNAME='" + folder4 + "'"), std::string("4"));
    // The data set's facts come from the data server; no error was shown on the way.
    QCOMPARE(cp932::decode(textOf("SELECT ENTTEXT FROM DATALIST WHERE REC=4")),
             QStringLiteral("北辰工業"));
    QCOMPARE(prompt_.shown.size(), std::size_t(1));  // the question only
  }
};

KALDEO_QTEST_MAIN(SelectionTest)
#include "gui_selection.moc"
