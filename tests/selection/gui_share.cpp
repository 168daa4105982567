// The share buttons of the data selection and the shared data selection dialog, driven through
// their real widgets on a system database built from schema/ and a "share" folder that the
// product settings file declares as share drive S. The data sets are plain files: receiving
// and storing back copy them and never open them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include "QtTestMain.h"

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
#include "platform/Cp932.h"
#include "platform/ShareRoots.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"
#include "selection/TServerSentakuBox.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;

namespace {

// Makes the folder on first use. The result of the save is returned but no test checks it, so a
// failed screenshot does not fail a test.
bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// Runs in a transaction of its own and commits it, so the row is visible to the transactions the
// product code starts later.
void execSql(const std::string& sql) {
  fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
  tr.start();
  DM().IBDatabaseDEF.executeImmediate(tr, sql);
  tr.commit();
}

// Gives the first field of the first row, or -1 when the query finds no row. Each call starts a
// new transaction, so it reads what the buttons have committed up to then.
int intOf(const std::string& sql) {
  fb::Transaction tr(DM().IBDatabaseDEF, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql(sql);
  q.execQuery();
  const int v = q.eof() ? -1 : q.field(0).asInteger();
  q.close();
  tr.commit();
  return v;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a reader can
// open the file as soon as this returns. An existing file is replaced.
void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// comparison with the expected bytes.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The dialogs are created inside the product code and no pointer to them comes back, so they are
// found by type among the top level windows. Hidden ones are skipped.
template <class T>
T* visible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<T*>(w); b && b->isVisible()) return b;
  return nullptr;
}

}  // namespace

// The tests share one database and one folder tree, made in initTestCase and not rebuilt between
// tests, so their order matters. Row 2 is received and stored back in one test and must be free
// again for the automatic sharing test; row 6 is empty only until the test that fills it.
class ShareTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  fs::path dataDir_, sysDir_, shareRoot_;
  // Answers the product's questions from a queue and records what was shown. The global prompt
  // points at it from initTestCase until cleanupTestCase puts the previous one back.
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;

  // The working folder of an entry is its number padded to four digits under the system folder:
  // entry 3 is "0003".
  fs::path local(int rec) const {
    return sysDir_ / QStringLiteral("%1").arg(rec, 4, 10, QLatin1Char('0')).toStdString();
  }
  // db is plain text standing in the place of the database, which makes the source of a copy easy
  // to recognise. Only a test that stores back needs a real database there.
  void makeDataSet(const fs::path& folder, const std::string& db, const char* name) {
    fs::create_directories(folder);
    writeFile(folder / "qzacc.fdb", db);
    TDataInfomation di;
    TDataInfomationRec r;
    r.DataListName = cp932::encode(QString::fromUtf8(name));
    r.Shougou = r.DataListName;
    r.Nendo = 3;
    r.Kishu = "2024/04/01";
    r.Kimatu = "2025/03/31";
    di.WriteDataInfo(folder, {}, r);
  }
  // The values are joined into the SQL without escaping, so neither name nor path may hold a
  // single quote. GROUPID 10000 has to match systemDef().groupCode. A shared row has net 1, with
  // kyoyu 1 once it is received; rec 2 gets the DATACODE "S2".
  void addRow(int rec, const fs::path& pas, const char* name, int net, int kyoyu) {
    execSql(
        "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,SHOUGOU,PASNAME,NETDRIVE,KYOYULOCK,DATATYPE,"
        "NENDO,KISHU,KIMATU,VER_MAJOR,VER_TEXT,DATACODE) VALUES(10000," +
        std::to_string(rec) + ",'" + cp932::encode(QString::fromUtf8(name)) + "','" +
        cp932::encode(QString::fromUtf8(name)) + "','" + pas.string() + "'," + std::to_string(net) +
        "," + std::to_string(kyoyu) + ",1,3,'2024-04-01','2025-03-31',10,'10.0','S" +
        std::to_string(rec) + "')");
  }
  // Looks for the line with ROWNO 0 of the entry, and gives -1 when the entry is not listed. The
  // position is looked up anew at each call because receiving and storing back may reload the
  // list.
  int line(TDataSentakuBox& box, int rec) {
    for (int i = 0; i < box.model()->rowCount(); ++i)
      if (box.model()->record(i)->REC == rec && box.model()->record(i)->ROWNO == 0) return i;
    return -1;
  }
  void select(TDataSentakuBox& box, int rec) {
    box.grid()->setCurrentIndex(box.model()->index(line(box, rec), 1));
  }
  // Opens the data selection by its name; script runs once it shows.
  int run(const std::function<void(TDataSentakuBox&)>& script) {
    // Execute blocks in the dialog's own event loop, so the script is queued first and runs from
    // inside that loop. If the box never shows, ran stays false and the result is -101; -100 means
    // the module could not be created as an IKaldeoModule.
    bool ran = false;
    QTimer::singleShot(0, [&] {
      TDataSentakuBox* box = nullptr;
      QTRY_VERIFY((box = visible<TDataSentakuBox>()) != nullptr);
      (void)QTest::qWaitForWindowExposed(box);
      ran = true;
      script(*box);
      // Without this Execute would not return. A script may have closed the box itself with F12,
      // hence the test. A failed QVERIFY in the script leaves only the script, so the box is still
      // closed here.
      if (box->isVisible()) box->reject();
    });
    std::unique_ptr<TLaunchable> instance = CreateModule(QStringLiteral("QmDataSenkaku"));
    auto* module = dynamic_cast<IKaldeoModule*>(instance.get());
    if (!module) return -100;
    module->SetParams({QStringLiteral("SyoriType=3"), QStringLiteral("FormStyle=2")});
    const int result = module->Execute(true);
    return ran ? result : -101;
  }

 private slots:
  // The settings, the database file and the global environment come before CreateDataModule, which
  // makes the connection itself: the check after it expects the connection to be open already.
  void initTestCase() {
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(12);
    QApplication::setFont(f);
    fbtest::prepareFirebird();
    ::setenv("KALDEO_MOUNTINFO", "/nonexistent", 1);
    root_ = std::make_unique<TempDir>("sharegui");
    dataDir_ = root_->path() / "TolvaneZaimu";
    sysDir_ = dataDir_ / "data";
    shareRoot_ = root_->path() / "share" / "tolvanezaimu";
    fs::create_directories(sysDir_);
    fs::create_directories(shareRoot_);
    const fs::path settings = dataDir_ / "TolvaneZaimu.ini";
    // S stands for the "share" folder, while the data sets lie one level down in shareRoot_, its
    // "tolvanezaimu" folder.
    writeFile(settings, "[SHAREDRIVE]\r\nS=" + (root_->path() / "share").string() + "\r\n");
    platform::setShareSettingsFile(settings);
    {
      // Used only to build the file; it is disconnected before the data module attaches to the
      // same file.
      fb::Database db;
      settings_test::createFromSchema(db, sysDir_ / "qzdef.fdb", settings_test::systemScripts());
      db.disconnect();
    }
    environment().dataDir = dataDir_;
    environment().computerName = QStringLiteral("PC-GUI");
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    environment().appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
    systemDef().sysDir = sysDir_;
    systemDef().connectMode = 0;
    systemDef().groupCode = 10000;
    systemDef().loginCode = 10;
    systemDef().jobLevel = 9;
    previousPrompt_ = setUserPrompt(&prompt_);
    CreateDataModule();
    QVERIFY(DM().fnAccDefConnected());
    // The operator must have the group and the code set in systemDef() above, 10000 and 10, and be
    // there before fnGetSysDef reads the settings.
    execSql("INSERT INTO OPERATOR(GROUPID,OPCODE,OPNAME,JOBLEVEL) VALUES(10000,10,'" +
            cp932::encode(QStringLiteral("担当")) + "',9)");
    QVERIFY(fnGetSysDef());
    // 1 local data, 2 shared and not received, 3 shared and received, 6 empty.
    makeDataSet(local(1), "local one", "ローカル");
    addRow(1, local(1), "ローカル", 0, 0);
    makeDataSet(shareRoot_ / "sv0001", "shared two", "共有二");
    addRow(2, shareRoot_ / "sv0001", "共有二", 1, 0);
    makeDataSet(shareRoot_ / "sv0002", "shared three", "共有三");
    makeDataSet(local(3), "received three", "共有三");
    // Entry 3 is put in the taken out state by hand: status 2 in both the share folder and the
    // working copy, and KYOYULOCK 1 in its row.
    TDataInfomation().SetShareStatus(shareRoot_ / "sv0002", 2);
    TDataInfomation().SetShareStatus(local(3), 2);
    addRow(3, shareRoot_ / "sv0002", "共有三", 1, 1);
    // This folder gets no row in DATALIST; it is the one chosen later for the empty row 6.
    makeDataSet(shareRoot_ / "sv0003", "shared four", "共有四");
    execSql("INSERT INTO DATALIST(GROUPID,REC,PASNAME) VALUES(10000,6,'" + local(6).string() +
            "')");
  }
  // The previous prompt goes back while prompt_ still exists, so the global pointer never outlives
  // its object.
  void cleanupTestCase() {
    DestroyDataModule();
    setUserPrompt(previousPrompt_);
    platform::setShareSettingsFile({});
  }
  // Runs before each test and clears only state in memory. Files, rows and the operator's settings
  // stay as the last test left them, so a test that changes those for its own use puts them back.
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    DialogAnswers::clear();
    systemDef().dataPath.clear();
  }

  void buttonsFollowTheCurrentRow() {
    run([&](TDataSentakuBox& box) {
      // An empty row can receive because a shared folder can be put into it. A local row can do
      // neither, and a shared one does one or the other according to its lock.
      struct Case {
        int rec;
        bool get, store;
      } cases[] = {{1, false, false}, {2, true, false}, {3, false, true}, {6, true, false}};
      for (const Case& c : cases) {
        select(box, c.rec);
        QCOMPARE(box.shareGetButton()->isEnabled(), c.get);
        QCOMPARE(box.shareStoreButton()->isEnabled(), c.store);
      }
      select(box, 2);
      // A shared row not received is chosen only with automatic sharing.
      QVERIFY(!box.findChild<QPushButton*>("KeyF12")->isEnabled());
      saveShot(&box, "selection_share_buttons");
    });
  }

  // The button stores back through the same check as the wizard and kaldeo-export: a
  // working copy that cannot be opened is refused with their words, before the question, and
  // the share keeps its bytes and stays taken out.
  void aDamagedWorkingCopyIsNotStoredBackByTheButton() {
    const fs::path made = root_->path() / "good" / "qzacc.fdb";
    fs::create_directories(made.parent_path());
    fbtest::createDatabaseFile(made);
    const std::string good = readFile(made);
    const std::string shareBefore = readFile(shareRoot_ / "sv0002" / "qzacc.fdb");
    const std::string localBefore = readFile(local(3) / "qzacc.fdb");
    // The first case is one byte repeated to the full length, so even the start of the file is
    // wrong. The second keeps the true start and loses the rest: of 900 bytes it would keep the
    // first 300.
    struct Case {
      const char* what;
      std::string bytes;
    } cases[] = {{"random bytes", std::string(good.size(), '\x5a')},
                 {"truncated", good.substr(0, good.size() / 3)}};
    for (const Case& c : cases) {
      writeFile(local(3) / "qzacc.fdb", c.bytes);
      // init clears the list once per test, not once per case. Cleared here, a count of 1 below
      // means that the refusal was shown and no question followed it.
      prompt_.shown.clear();
      run([&](TDataSentakuBox& box) {
        select(box, 3);
        QVERIFY(box.shareStoreButton()->isEnabled());
        QTest::mouseClick(box.shareStoreButton(), Qt::LeftButton);
      });
      QVERIFY2(prompt_.shown.size() == 1, c.what);
      // The framework's message on its first line, the reason and the advice under it.
      const QString& text = prompt_.shown.front().text;
      const QString& detail = prompt_.shown.front().detail;
      QCOMPARE(text, QStringLiteral("合算・分散データに破損したデータが存在するため、"
                                    "共有データの保管を中止します。"));
      QVERIFY2(detail.contains(QStringLiteral("データベースを開けません")), qPrintable(detail));
      QVERIFY2(detail.contains(QStringLiteral("共有サーバーのデータは取得したときのまま残り")),
               qPrintable(detail));
      QCOMPARE(readFile(shareRoot_ / "sv0002" / "qzacc.fdb"), shareBefore);
      // Status 2 is what initTestCase wrote, so the folder still counts as taken out.
      QCOMPARE(TDataInfomation::ReadInfoFile(shareRoot_ / "sv0002" / "qzacc.ini").ShareStatus,
               std::uint8_t(2));
      QCOMPARE(intOf("SELECT KYOYULOCK FROM DATALIST WHERE REC=3"), 1);
    }
    // Puts the placeholder text back as the working copy of entry 3.
    writeFile(local(3) / "qzacc.fdb", localBefore);
  }

  void receiveAndStoreBackByTheButtons() {
    run([&](TDataSentakuBox& box) {
      select(box, 2);
      // The answer has to be queued before the click, since the question is asked and the copying
      // done before mouseClick returns.
      prompt_.answers = {PromptResult::Yes};
      QTest::mouseClick(box.shareGetButton(), Qt::LeftButton);
      // The folder is named after the entry and not after its source: sv0001 arrives in "0002".
      QCOMPARE(readFile(local(2) / "qzacc.fdb"), std::string("shared two"));
      QCOMPARE(intOf("SELECT KYOYULOCK FROM DATALIST WHERE REC=2"), 1);
      QCOMPARE(line(box, 2) >= 0, true);
      // The row is current again, received: now it is stored back.
      QCOMPARE(box.model()->record(box.grid()->currentIndex().row())->REC, 2);
      QVERIFY(box.shareStoreButton()->isEnabled());
      // The work is a real database: the store back opens it before anything is sent.
      fs::remove(local(2) / "qzacc.fdb");
      fbtest::createDatabaseFile(local(2) / "qzacc.fdb");
      prompt_.answers = {PromptResult::Yes};
      QTest::mouseClick(box.shareStoreButton(), Qt::LeftButton);
      // (Opening the database for the check may rewrite its header: the copy as it is now.)
      const std::string work = readFile(local(2) / "qzacc.fdb");
      // The text "shared two" is 10 bytes long, so this size shows that the database and not the
      // old text is being compared with the share.
      QVERIFY(work.size() > 1024);
      QCOMPARE(readFile(shareRoot_ / "sv0001" / "qzacc.fdb"), work);
      QCOMPARE(intOf("SELECT KYOYULOCK FROM DATALIST WHERE REC=2"), 0);
      QVERIFY(box.shareGetButton()->isEnabled());
    });
  }

  void anEmptyRowReceivesTheFolderChosenInTheSharedDataSelection() {
    bool sawBox = false;
    run([&](TDataSentakuBox& box) {
      select(box, 6);
      // Queued before the click for the same reason as in run: the click opens a second modal
      // dialog and does not return until that is closed.
      QTimer::singleShot(0, [&] {
        TServerSentakuBox* s = nullptr;
        QTRY_VERIFY((s = visible<TServerSentakuBox>()) != nullptr);
        sawBox = true;
        QCOMPARE(s->windowTitle(), QStringLiteral("共有データの選択"));
        QCOMPARE(s->driveList()->count(), 1);
        QVERIFY(s->driveList()->currentText().startsWith(QStringLiteral("S: ")));
        // The stored list holds the folders written so far; "更新" rebuilds it from the
        // folders.
        prompt_.answers = {PromptResult::Yes};
        QTest::mouseClick(s->findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
        // One line for each of sv0001, sv0002 and sv0003, whether or not DATALIST has a row for
        // it.
        QCOMPARE(s->model()->rowCount(), 3);
        saveShot(s, "server_selection");
        // The folder is found by its path, so the test does not depend on the order of the list.
        for (int i = 0; i < s->model()->rowCount(); ++i)
          if (s->model()->record(i)->pasnamePath() == shareRoot_ / "sv0003")
            s->grid()->setCurrentIndex(s->model()->index(i, 1));
        // Choosing closes the inner dialog. The receive then goes on within the outer click, and
        // the first box stays open.
        QTest::keyClick(s->grid(), Qt::Key_F12);
      });
      QTest::mouseClick(box.shareGetButton(), Qt::LeftButton);
      QVERIFY(box.isVisible());
      QCOMPARE(readFile(local(6) / "qzacc.fdb"), std::string("shared four"));
      QCOMPARE(intOf("SELECT KYOYULOCK FROM DATALIST WHERE REC=6"), 1);
      QCOMPARE(intOf("SELECT NETDRIVE FROM DATALIST WHERE REC=6"), 1);
      // What is remembered is the root holding the data sets, not the chosen folder sv0003.
      QCOMPARE(QString::fromStdString(operatorSettings().lastShareRoot),
               QString::fromStdString(shareRoot_.string()));
    });
    QVERIFY(sawBox);
  }

  void theAutoShareBoxIsTheOperatorsSetting() {
    run([&](TDataSentakuBox& box) {
      auto* check = box.findChild<QCheckBox*>("AutoShare");
      QVERIFY(!check->isChecked());
      QTest::mouseClick(check, Qt::LeftButton);
      QVERIFY(operatorSettings().autoShare());
      QCOMPARE(intOf("SELECT RESERVE4 FROM SYSDEF WHERE OPCODE=100000010") & 1, 1);
      // With it on a shared row not received may be chosen: the wizard receives it.
      select(box, 2);
      QVERIFY(box.findChild<QPushButton*>("KeyF12")->isEnabled());
      // F12 closes the box, so run has nothing left to reject. The path chosen is the working
      // folder "0002", not the share folder named in the row.
      QTest::keyClick(box.grid(), Qt::Key_F12);
    });
    QCOMPARE(systemDef().dataPath, local(2));
    // The click stored the setting in the database too, so it is switched off in memory and then
    // written back.
    operatorSettings().setAutoShare(false);
    fnPutSysDef();
  }

  void withoutAShareDriveTheListSaysSo() {
    // The settings file is global to the process; its path is kept so that drive S can be declared
    // again at the end.
    const fs::path keep = platform::shareSettingsFile();
    platform::setShareSettingsFile({});
    // Built directly and shown without an event loop of its own, so the checks can follow at once
    // with no timer.
    TServerSentakuBox box({});
    box.show();
    QCOMPARE(box.driveList()->currentText(), QStringLiteral("[tolvanezaimu]が見つかりません"));
    QCOMPARE(box.model()->rowCount(), 0);
    saveShot(&box, "server_selection_no_drive");
    platform::setShareSettingsFile(keep);
  }
};

KALDEO_QTEST_MAIN(ShareTest)
#include "gui_share.moc"
