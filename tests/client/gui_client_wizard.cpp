// The wizard as a client of the test server, through its real widgets: the logon in client
// mode, the data selection dialog fed from the server (data places, a data set locked by
// another operator, a data set another client has open), the file made over TCP; then the
// server stopped between the logon and "完了(F)" and restarted while the wizard sits on
// page 3. Each fault must end in one network message, result code 2, the previous file
// intact, and no hang; a new start works once the server is back.
#include <signal.h>
#include <sys/types.h>
#include "QtTestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "ServerInstallation.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Finishing.h"
#include "app/logic/Modules.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "app/ui/TxWizard.h"
#include "controls/TxBusyIndicator.h"
#include "controls/logic/DialogAnswers.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"
#include "selection/logic/Logon.h"

namespace fs = std::filesystem;
using clienttest::ServerInstallation;

namespace {

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

const QString kNetworkMessage = QStringLiteral(
    "何らかの原因でネットワークが物理的に切断されている か "
    "Firebirdサービス(RDBMS)との通信が切断されました。");

using DialogStep = std::function<void(TDataSentakuBox*)>;

}  // namespace

class ClientWizardTest : public QObject {
  Q_OBJECT

 private:
  std::optional<ServerInstallation> s_;
  std::string why_;
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  TFrameworkLauncher launcher_;
  std::deque<DialogStep> steps_;
  int dialogsSeen_ = 0;

  bool haveServer() {
    if (s_) return true;
    if (testserver::serverRequired()) {
      QTest::qFail(why_.c_str(), __FILE__, __LINE__);
    } else {
      QTest::qSkip(why_.c_str(), __FILE__, __LINE__);
    }
    return false;
  }

  // The wizard with its real logon dialog, answered by keys as operator 10 in client mode
  // (the dialog starts there: the last logon was a client's).
  std::unique_ptr<TForm1> startAndLogOn(const char* shot = nullptr) {
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    if (f->creationRefused() || !f->startUpInitialisation()) return f;
    f->setModuleLauncher(&launcher_);
    // Polls without blocking: the logon dialog's own loop runs the answer.
    auto* poll = new QTimer(f.get());
    connect(poll, &QTimer::timeout, poll, [poll, shot] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w->objectName() != QLatin1String("LogonBox") || !QApplication::focusWidget())
        return;
      poll->stop();
      poll->deleteLater();
      auto* client = w->findChild<QRadioButton*>("ClientRadio");
      QVERIFY(client && client->isChecked());
      if (shot) saveShot(w, QString::fromLatin1(shot));
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kanri"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    poll->start(25);
    f->show();
    for (int i = 0; i < 800 && !f->loggedOn(); ++i) QTest::qWait(25);
    return f;
  }

  void openSelection(TForm1& f) {
    watchDialogs();
    QTest::mouseClick(f.findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
  }

  void watchDialogs(QPointer<TDataSentakuBox> before = {}) {
    QTimer::singleShot(0, this, [this, before] {
      TDataSentakuBox* box = nullptr;
      for (int i = 0; i < 400 && !box; ++i) {
        box = qobject_cast<TDataSentakuBox*>(QApplication::activeModalWidget());
        if (box && box == before.data()) box = nullptr;
        if (!box) QTest::qWait(25);
      }
      if (!box) return;
      ++dialogsSeen_;
      QPointer<TDataSentakuBox> guard(box);
      if (!steps_.empty()) {
        DialogStep step = steps_.front();
        steps_.pop_front();
        if (!steps_.empty()) watchDialogs(guard);
        step(box);
      }
      if (guard && guard->isVisible()) guard->reject();
    });
  }

  static void selectCode(TDataSentakuBox* box, const QString& code) {
    for (int i = 0; i < box->model()->rowCount(); ++i) {
      if (box->model()->codeAt(i) == code) {
        box->grid()->setCurrentIndex(box->model()->index(i, TDataSentakuModel::colCode));
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no row with the code ") + code));
  }
  static DialogStep chooseCode(const char* code) {
    return [code](TDataSentakuBox* box) {
      selectCode(box, QString::fromLatin1(code));
      QTest::keyClick(box->grid(), Qt::Key_Return);
    };
  }

  void toPage5(TForm1& f, const fs::path& target) {
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);  // page 2
    steps_ = {chooseCode("C0001")};
    openSelection(f);
    QVERIFY2(f.dataConnection()->connected(), qPrintable(texts().join(QLatin1Char('|'))));
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);  // page 3
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page3"));
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);  // page 4
    f.findChild<QLineEdit*>("EditFile")->setText(q(target));
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);  // page 5
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page5"));
  }

  QStringList texts() const {
    QStringList t;
    for (const auto& s : prompt_.shown) t << s.text;
    return t;
  }

  int logonEntries() { return s_->scalarSystem("SELECT COUNT(*) FROM LOGONUSERLIST"); }

  // The previous file of the fault tests, and the folder it lies in.
  fs::path olderFile(const char* name) {
    const fs::path dir = s_->root / "out" / name;
    fs::create_directories(dir);
    const fs::path f = dir / "uti.xml";
    std::ofstream(f, std::ios::binary) << "<?xml version=\"1.0\"?><older/>\n";
    return f;
  }
  static void expectOnlyTheOlderFile(const fs::path& target) {
    QCOMPARE(slurp(target), std::string("<?xml version=\"1.0\"?><older/>\n"));
    int files = 0;
    for (const auto& e : fs::directory_iterator(target.parent_path())) {
      (void)e;
      ++files;
    }
    QCOMPARE(files, 1);
  }

  void serverBack() {
    const auto server = testserver::runningTestServer();
    if (!server || ::kill(server->pid, 0) != 0) QVERIFY(clienttest::serverScript("restart"));
  }

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    s_ = clienttest::createOnServer("wizard", 150, &why_);
    if (!s_) return;
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(s_->inst.programDir)));
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(s_->inst.commonAppData)));
    qputenv("KALDEO_DOCUMENTS", QFile::encodeName(q(s_->inst.documentsDir)));
    qputenv("KALDEO_REGISTRY_FILE", QFile::encodeName(q(s_->inst.registryFile)));
    qputenv("KALDEO_COMPUTERNAME", "CLIENT-DESK");
    // The logon dialog starts on "クライアント(C/S)", the kind of the last logon.
    IniFile(s_->productSettings())
        .writeString(QStringLiteral("APPLICATION"), QStringLiteral("CONNECT"), QStringLiteral("1"));
    previousPrompt_ = setUserPrompt(&prompt_);
    InstallWizardHooks();
    RegisterDataSentakuBox();
  }
  void cleanupTestCase() {
    if (!s_) return;
    ClearWizardHooks();
    setUserPrompt(previousPrompt_);
    serverBack();
    if (!qEnvironmentVariableIsSet("KALDEO_KEEP_TEST_TMP")) {
      std::error_code ec;
      fs::remove_all(s_->root, ec);
    }
  }
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Ok;
    prompt_.terminateRequests = 0;
    steps_.clear();
    dialogsSeen_ = 0;
    DialogAnswers::clear();
    resetFatalDatabaseErrorForTests();
    if (s_) serverBack();
  }
  void cleanup() {
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
    systemDef().dataPath.clear();
  }

  // The logon dialog in client mode, the list from the server with its places and locks, a
  // data set another client has open chosen, and the file made through the server.
  void clientLogonListAndFileThroughTheServer() {
    if (!haveServer()) return;
    // A second data place with one data set, a lock of operator 11 on 0004, and 0001 held
    // open by another client.
    s_->execSystem("UPDATE OR INSERT INTO DATAPLACEMAN (REC, ORDERKBN, NAME) VALUES (0, 1, '" +
                   sj("標準の場所") + "') MATCHING (REC)");
    s_->execSystem(
        "UPDATE OR INSERT INTO DATAPLACEMAN (REC, ORDERKBN, NAME, PATH) VALUES (1, 2, '" +
        sj("第二事務所") + "', '" + s_->inst.sysDir.string() + "') MATCHING (REC)");
    s_->execSystem(
        "UPDATE OR INSERT INTO DATALIST_EX (DATAPLACEREC, GROUPID, REC, ENTTEXT, SHOUGOU, PASNAME, "
        "DATATYPE, NENDO, KISHU, KIMATU, VER_MAJOR, VER_MINOR1, VER_TEXT, DATACODE) VALUES (1, "
        "10000, 1, '" +
        sj("第二の医療法人") + "', '" + sj("医療法人第二") + "', '" +
        s_->inst.dataFolders[2].string() +
        "', 3, 1, '2024-04-01', '2025-03-31', 10, 2, '10.2', 'P0001') MATCHING (DATAPLACEREC, "
        "REC)");
    s_->execSystem("UPDATE DATALIST SET DATALOCK = 11 WHERE DATACODE = 'C0004'");
    // Every desk uses the installation's database account.
    fb::Database other;
    s_->attach(other, s_->inst.dataFolders[0] / "qzacc.fdb");

    auto f = startAndLogOn("client_logon");
    QVERIFY2(f->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    QVERIFY2(prompt_.shown.empty(), qPrintable(texts().join(QLatin1Char('|'))));
    QCOMPARE(systemDef().connectMode, 1);
    QCOMPARE(systemDef().hostName, s_->host());
    QCOMPARE(logonEntries(), 1);

    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 2
    bool listChecked = false;
    steps_ = {[&](TDataSentakuBox* box) {
      QCOMPARE(box->windowTitle(), QStringLiteral("データ選択（サーバー）"));
      QVERIFY(!box->grid()->isColumnHidden(TDataSentakuModel::colKey));
      QStringList codes;
      for (int i = 0; i < box->model()->rowCount(); ++i) codes << box->model()->codeAt(i);
      QVERIFY2(codes.contains(QStringLiteral("C0001")) && codes.contains(QStringLiteral("C0004")),
               qPrintable(codes.join(QLatin1Char(','))));
      // The locked row carries the key; its box names the other operator and keeps the lock.
      selectCode(box, QStringLiteral("C0004"));
      const int locked = box->grid()->currentIndex().row();
      QVERIFY(
          !box->model()
               ->data(box->model()->index(locked, TDataSentakuModel::colKey), Qt::DecorationRole)
               .isNull());
      saveShot(box, "client_selection");
      DialogAnswers::setNextAnswer(1);
      QTest::mouseClick(
          box->grid()->viewport(), Qt::LeftButton, {},
          box->grid()->visualRect(box->model()->index(locked, TDataSentakuModel::colKey)).center());
      QCOMPARE(DialogAnswers::answered().size(), std::size_t(1));
      QCOMPARE(DialogAnswers::answered()[0].title, QStringLiteral("ロックデータの状態"));
      QVERIFY(DialogAnswers::answered()[0].text.contains(QStringLiteral("【オペレータ】\n　11\n")));
      QCOMPARE(s_->scalarSystem("SELECT DATALOCK FROM DATALIST WHERE DATACODE = 'C0004'"), 11);
      // Choosing the locked data set is refused with the status box; the dialog stays.
      DialogAnswers::setNextAnswer(1);
      QTest::keyClick(box->grid(), Qt::Key_Return);
      QVERIFY(box->isVisible());
      QCOMPARE(DialogAnswers::answered().size(), std::size_t(2));
      QCOMPARE(DialogAnswers::answered()[1].title, QStringLiteral("選択データの状態"));
      // The second place lists its own data set only.
      auto* places = box->findChild<QComboBox*>("PlaceList");
      QVERIFY(places->isVisible());
      QCOMPARE(places->count(), 2);
      places->setCurrentIndex(1);
      emit places->activated(1);
      QCOMPARE(box->model()->rowCount(), 1);
      QCOMPARE(box->model()->codeAt(0), QStringLiteral("P0001"));
      saveShot(box, "client_selection_place2");
      places->setCurrentIndex(0);
      emit places->activated(0);
      // 0001 is open in another client: status 2, accepted in client mode.
      QVERIFY(DM().AccDatInConnection(1, s_->host(), true, s_->inst.dataFolders[0]));
      selectCode(box, QStringLiteral("C0001"));
      listChecked = true;
      QTest::keyClick(box->grid(), Qt::Key_Return);
    }};
    openSelection(*f);
    QVERIFY(listChecked);
    QVERIFY2(f->dataConnection()->connected(), qPrintable(texts().join(QLatin1Char('|'))));
    QCOMPARE(systemDef().dataPath, s_->inst.dataFolders[0]);
    auto* info = f->findChild<QTreeWidget*>("listDataInfo");
    QCOMPARE(info->topLevelItemCount(), 4);
    saveShot(f.get(), "client_wizard_page2");

    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 3
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 4
    const fs::path target = s_->root / "out" / "made" / "uti.xml";
    fs::create_directories(target.parent_path());
    f->findChild<QLineEdit*>("EditFile")->setText(q(target));
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 5
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // 完了
    QCOMPARE(texts(), QStringList{QStringLiteral("中間ファイルが作成されました。\r")});
    QCOMPARE(f->resultCode(), 0);
    QVERIFY(slurp(target).find("<KANJYOKAMOKU") != std::string::npos);
    f.reset();
    other.disconnect();
    QCOMPARE(logonEntries(), 0);
    s_->execSystem("UPDATE DATALIST SET DATALOCK = 0 WHERE DATACODE = 'C0004'");
  }

  // A server that accepts the connection and never answers (stopped with SIGSTOP): the
  // logon's "接続中" window paints and moves while the attach waits, and its キャンセル ends
  // the wait at once, far inside the connect timeout, with a message that says so (not that
  // the connection was refused); the logon dialog stays for another try or its own Cancel.
  void cancelEndsALogonWaitingForAFrozenServer() {
    if (!haveServer()) return;
    const auto server = testserver::runningTestServer();
    QVERIFY(server && server->pid > 0);
    QCOMPARE(::kill(server->pid, SIGSTOP), 0);
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server->pid};

    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    QVERIFY(!f->creationRefused() && f->startUpInitialisation());
    f->setModuleLauncher(&launcher_);
    int closedWith = -1;
    connect(f.get(), &TForm1::wizardClosed, this, [&](int code) { closedWith = code; });

    // One observer for the whole story; every step runs in whichever event loop is innermost.
    enum Step { Logon, Waiting, Cancelled, Again, Done };
    Step step = Logon;
    QElapsedTimer clock;
    qint64 shownAt = 0;
    qint64 cancelledAt = 0;
    qint64 took = -1;
    int busyStep = -1;
    bool moved = false;
    auto* observer = new QTimer(f.get());
    connect(observer, &QTimer::timeout, observer, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      QWidget* progress = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("TxProgressForm")) progress = w;
      // A failed step must not leave the wizard waiting in a loop above the test's own.
      if (clock.elapsed() > 45000 && step != Done) {
        step = Done;
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        return;
      }
      switch (step) {
        case Logon:
          if (!modal || modal->objectName() != QLatin1String("LogonBox") ||
              !QApplication::focusWidget())
            return;
          step = Waiting;
          // From a call of its own: OK runs the logon's loop until the work ends, and this
          // observer must go on meanwhile.
          QTimer::singleShot(0, modal, [] {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kanri"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK: the attach
          });
          return;
        case Waiting: {
          if (!progress) return;
          auto* busy = progress->findChild<TxBusyIndicator*>("BusyIndicator");
          if (shownAt == 0) {
            shownAt = clock.elapsed();
            busyStep = busy ? busy->step() : -1;
            return;
          }
          if (busy && busy->step() != busyStep) moved = true;
          if (clock.elapsed() - shownAt < 1500) return;  // the attach waits for the server
          QCOMPARE(progress->windowTitle(), QStringLiteral("接続中"));
          saveShot(progress, "client_logon_frozen_server");
          cancelledAt = clock.elapsed();
          step = Cancelled;
          QTest::mouseClick(progress->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
          return;
        }
        case Cancelled:
          if (progress) return;
          took = clock.elapsed() - cancelledAt;
          step = Again;
          return;
        case Again:
          // The logon dialog is there again; its own Cancel ends the wizard.
          if (!modal || modal->objectName() != QLatin1String("LogonBox")) return;
          step = Done;
          QTest::keyClick(modal, Qt::Key_Escape);
          return;
        case Done:
          return;
      }
    });
    clock.start();
    observer->start(25);
    f->show();
    QTRY_COMPARE_WITH_TIMEOUT(closedWith, 2, 60000);
    qInfo("cancel to the end of the wait: %lld ms; what the user saw: %s", took,
          qPrintable(
              texts().join(QStringLiteral(" | ")).replace(QLatin1Char('\r'), QLatin1Char('/'))));
    QVERIFY(moved);
    QVERIFY(took >= 0);
    // Well inside the connect timeout (15 s): the wait was left, not waited out.
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(texts(), QStringList{LogonCancelledMessage(1, s_->host())});
    QVERIFY(!f->loggedOn());
    f.reset();

    // The server answers again: nothing of the left attach stays, and the next logon works.
    ::kill(server->pid, SIGCONT);
    QCOMPARE(logonEntries(), 0);
    prompt_.shown.clear();
    auto again = startAndLogOn();
    QVERIFY2(again->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    QCOMPARE(logonEntries(), 1);
    again->close();
    QCOMPARE(logonEntries(), 0);
  }

  // A server that freezes before "完了(F)": the read of the trial balance waits for it, and
  // キャンセル in the "連動データの作成中" window ends that wait within seconds (the calls are
  // cut), nothing is written, and the wizard stays with a message that says so.
  void cancelEndsAnExportWaitingForAFrozenServer() {
    if (!haveServer()) return;
    const fs::path target = olderFile("frozen-export");
    auto f = startAndLogOn();
    QVERIFY2(f->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    toPage5(*f, target);
    prompt_.shown.clear();
    const auto server = testserver::runningTestServer();
    QVERIFY(server && server->pid > 0);
    QCOMPARE(::kill(server->pid, SIGSTOP), 0);
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server->pid};

    QElapsedTimer clock;
    qint64 shownAt = -1;
    qint64 cancelledAt = -1;
    qint64 took = -1;
    auto* observer = new QTimer(f.get());
    connect(observer, &QTimer::timeout, observer, [&] {
      QWidget* progress = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("TxProgressForm")) progress = w;
      if (cancelledAt < 0) {
        if (!progress) return;
        if (shownAt < 0) shownAt = clock.elapsed();
        if (clock.elapsed() - shownAt < 1500) return;  // the read waits for the server
        QCOMPARE(progress->windowTitle(), QStringLiteral("連動データの作成中"));
        cancelledAt = clock.elapsed();
        QTest::mouseClick(progress->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        return;
      }
      if (progress) return;
      took = clock.elapsed() - cancelledAt;
      observer->stop();
    });
    clock.start();
    observer->start(25);
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // 完了: returns once the work has ended
    observer->stop();
    if (took < 0 && cancelledAt >= 0) took = clock.elapsed() - cancelledAt;
    qInfo("cancel to the end of the wait: %lld ms; what the user saw: %s", took,
          qPrintable(
              texts().join(QStringLiteral(" | ")).replace(QLatin1Char('\r'), QLatin1Char('/'))));
    QVERIFY(took >= 0);
    // A read from a frozen server has no limit of its own: ending it at all is the point.
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    QCOMPARE(texts(), QStringList{CancelledMessage()});
    QVERIFY(f->isVisible());
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    expectOnlyTheOlderFile(target);

    // The server answers again; the wizard closes and leaves no logon entry.
    ::kill(server->pid, SIGCONT);
    f->close();
    QVERIFY(!f->isVisible());
    f.reset();
    QCOMPARE(logonEntries(), 0);
    expectOnlyTheOlderFile(target);
  }

  // The server goes down after the logon, before "完了(F)".
  void serverStoppedBetweenLogonAndFinish() {
    if (!haveServer()) return;
    const fs::path target = olderFile("stopped");
    auto f = startAndLogOn();
    QVERIFY2(f->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    toPage5(*f, target);
    const auto server = testserver::runningTestServer();
    QVERIFY(server && server->pid > 0);
    // Stopped as its service would be: SIGTERM; a server that has not ended after ten
    // seconds is killed, as scripts/firebird-server.sh stop does.
    QCOMPARE(::kill(server->pid, SIGTERM), 0);
    for (int i = 0; i < 200 && ::kill(server->pid, 0) == 0; ++i) QTest::qWait(50);
    if (::kill(server->pid, 0) == 0) {
      qInfo("the server did not end on SIGTERM within ten seconds: killed");
      ::kill(server->pid, SIGKILL);
      for (int i = 0; i < 100 && ::kill(server->pid, 0) == 0; ++i) QTest::qWait(50);
    }
    QVERIFY(::kill(server->pid, 0) != 0);
    saveShot(f.get(), "client_wizard_page5_server_stopped");

    int closedWith = -1;
    connect(f.get(), &TForm1::wizardClosed, this, [&](int code) { closedWith = code; });
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // 完了
    const QStringList seen = texts();
    qInfo("what the user saw: %s", qPrintable(seen.join(QStringLiteral(" | "))
                                                  .replace(QLatin1Char('\r'), QLatin1Char('/'))
                                                  .replace(QLatin1Char('\n'), QLatin1Char('/'))));
    QCOMPARE(seen.filter(kNetworkMessage).size(), 1);
    QVERIFY(prompt_.terminateRequests >= 1);
    QTRY_COMPARE(closedWith, 2);
    QCOMPARE(f->resultCode(), 2);
    QVERIFY(!f->isVisible());
    f.reset();  // the closing steps meet the lost connection and say nothing more
    QCOMPARE(texts().filter(kNetworkMessage).size(), 1);
    QCOMPARE(texts().size(), seen.size());
    expectOnlyTheOlderFile(target);
  }

  // The server is restarted while the wizard sits on page 3: the connections it held are
  // gone, "完了(F)" says so once; a new start on the restarted server makes the file.
  void serverRestartedOnPage3() {
    if (!haveServer()) return;
    const fs::path target = olderFile("restarted");
    auto f = startAndLogOn();
    QVERIFY2(f->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    steps_ = {chooseCode("C0001")};
    openSelection(*f);
    QVERIFY(f->dataConnection()->connected());
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page3"));
    QVERIFY(clienttest::serverScript("restart"));
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 4
    f->findChild<QLineEdit*>("EditFile")->setText(q(target));
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // page 5
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    // The summary's balance check already met the lost connection on the way here.
    saveShot(f.get(), "client_wizard_page5_after_restart");
    QVERIFY(f->findChild<QPlainTextEdit*>("MemoSummary")
                ->toPlainText()
                .contains(QStringLiteral("確認できませんでした")));
    int closedWith = -1;
    connect(f.get(), &TForm1::wizardClosed, this, [&](int code) { closedWith = code; });
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);  // 完了
    const QStringList seen = texts();
    qInfo("what the user saw: %s", qPrintable(seen.join(QStringLiteral(" | "))
                                                  .replace(QLatin1Char('\r'), QLatin1Char('/'))
                                                  .replace(QLatin1Char('\n'), QLatin1Char('/'))));
    QCOMPARE(seen.filter(kNetworkMessage).size(), 1);
    QTRY_COMPARE(closedWith, 2);
    QCOMPARE(f->resultCode(), 2);
    f.reset();
    QCOMPARE(texts().size(), seen.size());
    expectOnlyTheOlderFile(target);

    // A new start: a fresh process would begin without the fatal flag and the data module.
    DestroyDataModule();
    resetFatalDatabaseErrorForTests();
    prompt_.shown.clear();
    auto again = startAndLogOn();
    QVERIFY2(again->loggedOn(), qPrintable(texts().join(QLatin1Char('|'))));
    toPage5(*again, target);
    QTest::mouseClick(again->nextButton(), Qt::LeftButton);  // 完了
    QCOMPARE(texts(), QStringList{QStringLiteral("中間ファイルが作成されました。\r")});
    QCOMPARE(again->resultCode(), 0);
    QVERIFY(slurp(target).find("<KANJYOKAMOKU") != std::string::npos);
    again.reset();
    QCOMPARE(logonEntries(), 0);
  }
};

KALDEO_QTEST_MAIN(ClientWizardTest)
#include "gui_client_wizard.moc"
