// The wizard form driven through its real widgets on a generated demo installation: the
// data set is chosen through the module launcher and connected, opened and checked by the
// data connection exactly as in the program; the file is made by the real export job and
// aggregation engine.
#include <sys/stat.h>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include "QtTestMain.h"
#include "WizardFormFixture.h"

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "app/logic/DataConnection.h"
#include "app/logic/WizardStart.h"
#include "app/ui/BalancePreviewDialog.h"
#include "app/ui/Form1.h"
#include "app/ui/TxWizard.h"
#include "checks/BalanceRowModel.h"
#include "controls/QtUserPrompt.h"
#include "controls/TxKikanPanel16.h"
#include "controls/logic/DialogAnswers.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "export/ComDataExport.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/StopSignalWatcher.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

using wizardtest::q;
using wizardtest::slurp;

// Makes the folder if needed and writes what the widget shows now, replacing an earlier picture of
// the same name. It returns false if the PNG cannot be written; a test that needs the picture
// checks this, the others ignore it.
bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// The data selection module as the launcher sees it: each launch "chooses" the next folder
// (or cancels) and is recorded.
class ScriptedLauncher : public IModuleLauncher {
 public:
  // A result of 1 means the folder was chosen. With any other result the folder is ignored, so a
  // cancel can be written as {{}, 2}.
  struct Choice {
    fs::path folder;
    int result;
  };
  // Used up from the front, one for each launch, so a test queues its choices in the order in
  // which the launches will come, before the click that causes them.
  std::deque<Choice> choices;
  QStringList calls;
  int Launch(const QString& name, int mode, const QString& params) override {
    // Recorded before the queue is looked at, so a launch the test did not plan for still shows up
    // in calls; it then gets 0 and changes nothing.
    calls << QStringLiteral("%1|%2|%3").arg(name).arg(mode).arg(params);
    if (choices.empty()) return 0;
    const Choice c = choices.front();
    choices.pop_front();
    // The chosen folder reaches the wizard through the shared systemDef(), not through the return
    // value. Leaving the path alone on other results is what lets a test prove that a cancel keeps
    // the previous data set.
    if (c.result == 1) systemDef().dataPath = c.folder;
    return c.result;
  }
};

// Records every box; while a progress window is up, saves a picture of it.
class RecordingPrompt : public ScriptedPrompt {
 public:
  // File name for one picture of the progress window; empty means none is wanted.
  QString progressShot;
  PromptResult show(const PromptRequest& r) override {
    // A box that comes up during the work is the moment at which the progress window is known to
    // be there, so the picture is taken here, before the box gets its answer.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->objectName() == QLatin1String("TxProgressForm") &&
          !progressShot.isEmpty()) {
        saveShot(w, progressShot);
        // Cleared after the first picture, so later boxes do not overwrite it.
        progressShot.clear();
      }
    }
    return ScriptedPrompt::show(r);
  }
  // The texts of the recorded boxes in order. Comparing the whole list checks the number of boxes
  // as well as their wording.
  QStringList texts() const {
    QStringList t;
    for (const auto& s : shown) t << s.text;
    return t;
  }
};

}  // namespace

// All tests share one generated installation, one recording prompt and one scripted launcher,
// while each test makes its own form. The program also keeps global state (system definition,
// account information, data module), so init() and cleanup() reset it around every test. A typical
// test queues choices and answers first, then clicks, then compares pages, boxes and result code.
class WizardTest : public QObject {
  Q_OBJECT

 private:
  // Holds the installation and every output file, so it has to outlive all the forms; it goes with
  // the test object.
  std::unique_ptr<TempDir> root_;
  schema::Installation inst_;
  // Registered as the program's prompt between initTestCase() and cleanupTestCase(). A test that
  // wants real boxes puts a QtUserPrompt over it for its own scope.
  RecordingPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  ScriptedLauncher launcher_;

  // The form comes back hidden if its creation was refused or its start-up failed, which the tests
  // of a bad host file use. Otherwise it is visible, and the administrator's rights are already in
  // systemDef().
  std::unique_ptr<TForm1> makeForm(const TWizardStartInfo& start = {}) {
    return wizardtest::shownAdminForm(start, &launcher_, inst_.adminOperator);
  }

  // The click is handled before this returns, including the boxes prompt_ answers, so the new page
  // can be checked straight away. On the last page the same button finishes the wizard.
  void next(TForm1& f) { QTest::mouseClick(f.nextButton(), Qt::LeftButton); }

  // STATUS of the data folder's information file.
  QString dataStatus(const fs::path& folder) {
    IniFile ini(folder / environment().appInfo.dataIniFile.toStdString());
    return ini.readString(QStringLiteral("DATASTS"), QStringLiteral("STATUS"));
  }

  // Counts through a connection of its own, so it sees what the wizard has committed and also
  // works after the wizard has let go of the system database.
  int logonEntries() {
    fb::Database db;
    schema::openDatabase(db, (inst_.sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT COUNT(*) FROM LOGONUSERLIST");
    q.execQuery();
    const int n = q.field(0).asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return n;
  }

  // Runs act on the modal window once it is up; a window a failed check left open is
  // rejected, so the test fails instead of hanging.
  static void whenModal(std::function<void(QWidget*)> act) {
    // The zero timer lets the caller go on to the statement that runs the event loop. The lambda
    // then waits inside that loop until a modal window is up.
    QTimer::singleShot(0, [act] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      // act may close the window and have it deleted. The QPointer then turns null, and the
      // fallback below does nothing instead of touching a dead window.
      QPointer<QWidget> w = QApplication::activeModalWidget();
      act(w);
      QTimer::singleShot(500, [w] {
        if (auto* d = qobject_cast<QDialog*>(w.data()); d && d->isVisible()) d->reject();
      });
    });
  }

  // Page 1 -> page 2, data set chosen, -> page 3.
  void toPage3(TForm1& f, const fs::path& folder) {
    next(f);
    // Queued before the click, because the launcher takes the choice while the click is being
    // handled.
    launcher_.choices.push_back({folder, 1});
    QTest::mouseClick(f.findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QVERIFY(f.dataConnection()->connected());
    next(f);
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page3"));
  }

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("wizgui");
    schema::InstallationOptions o;
    o.entries = 150;
    inst_ = schema::createInstallation(root_->path() / "demo", o);
    // The folders are read from the environment while a form is built and started, so they must
    // point at the demo installation before the first form exists.
    wizardtest::useInstallation(inst_);
    // The previous prompt is kept so that cleanupTestCase() can put it back; otherwise the program
    // would keep a pointer to a member of a finished test object.
    previousPrompt_ = setUserPrompt(&prompt_);
  }
  void cleanupTestCase() { setUserPrompt(previousPrompt_); }

  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Ok;
    launcher_.choices.clear();
    launcher_.calls.clear();
    // A path left by the test before would make page 2 start with a data set already chosen.
    systemDef().dataPath.clear();
    DialogAnswers::clear();
  }
  void cleanup() {
    // The data module is global and outlives the form, so it is removed here for the next form to
    // start afresh. The test is needed because a refused creation or a failed start leaves no
    // module.
    if (DataModuleExists()) DestroyDataModule();
    // Puts the period slots and the tax basis back to their defaults, so the next test cannot pass
    // on values from this data set.
    accInf() = TACCINF();
  }

  void pagesCaptionsAndBack() {
    auto f = makeForm();
    QVERIFY(!f->creationRefused());
    // The size and the button rectangles are exact pixels, so a change of layout or a different
    // scale shows up here first.
    QCOMPARE(f->size(), QSize(677, 439));
    QCOMPARE(f->backButton()->geometry(), QRect(370, 404, 77, 25));
    QCOMPARE(f->nextButton()->geometry(), QRect(466, 404, 77, 25));
    QCOMPARE(f->cancelButton()->geometry(), QRect(586, 404, 77, 25));
    QCOMPARE(f->cancelButton()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    QCOMPARE(f->wizard()->pageNames(), (QStringList{"page1", "page2", "page3", "page4", "page5"}));
    QCOMPARE(f->windowTitle(),
             QStringLiteral("内訳概況書のカルデオ from トルヴァネ財務会計10（内訳書）"));
    QCOMPARE(f->findChild<QLabel*>("MemoUpper")->text(),
             QStringLiteral("『トルヴァネ財務会計10』から『内訳概況書のカルデオ（内訳書）』へデータ"
                            "を連動させるための\n"
                            "中間ファイルを作成します。"));
    QVERIFY(!f->backButton()->isVisible());
    QCOMPARE(f->nextButton()->text(), QStringLiteral("次へ(&N) >"));
    saveShot(f.get(), "wizard_page1");

    toPage3(*f, inst_.dataFolders[0]);
    QVERIFY(f->backButton()->isVisible());
    QCOMPARE(f->backButton()->text(), QStringLiteral("< 戻る(&B)"));
    // Page 4 does not accept a file whose folder is missing, so the folder is made before Next is
    // pressed there.
    fs::create_directories(root_->path() / "out");
    // Set while page 3 is still showing; the first Next below enters page 4 and must keep the
    // text, and the second leaves it for page 5.
    f->findChild<QLineEdit*>("EditFile")->setText(q(root_->path() / "out" / "a.xml"));
    next(*f);
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    QCOMPARE(f->nextButton()->text(), QStringLiteral("完了(&F)"));
    saveShot(f.get(), "wizard_page5");
    QTest::mouseClick(f->backButton(), Qt::LeftButton);
    QCOMPARE(f->nextButton()->text(), QStringLiteral("次へ(&N) >"));
    saveShot(f.get(), "wizard_page4");
    // Back to the first page hides Back again.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(f->backButton(), Qt::LeftButton);
    // One step back from page 5 to page 4 was checked above; three more pass page 3 and page 2 and
    // end on page 1.
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page1"));
    QVERIFY(!f->backButton()->isVisible());
    // Enter presses Next.
    QTest::keyClick(f.get(), Qt::Key_Return);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page2"));
  }

  void page2WithoutDataWarnsAndFocusesTheButton() {
    auto f = makeForm();
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page2"));
    saveShot(f.get(), "wizard_page2_empty");
    // Puts the focus on Next first, so finding it on the data button afterwards proves that the
    // warning moved it.
    f->nextButton()->setFocus();
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page2"));
    QCOMPARE(prompt_.texts(),
             QStringList{QStringLiteral("会計データの選択が行われていません。\r"
                                        "「データ選択を開く」ボタンを押して選択して下さい。")});
    QCOMPARE(f->focusWidget(), f->findChild<QPushButton*>("ButtonDataSelect"));
  }

  void page2FilledThroughTheDataConnection() {
    auto f = makeForm();
    next(*f);
    launcher_.choices.push_back({inst_.dataFolders[0], 1});
    // Alt+D, the button's mnemonic, opens the data selection as a click would.
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    // Needs the window to be active, because a mnemonic is a shortcut and works only in the active
    // window; hence the wait just before.
    QTest::keyClick(f.get(), Qt::Key_D, Qt::AltModifier);
    // A mnemonic clicks the button after its short press animation.
    QTRY_COMPARE(
        launcher_.calls,
        QStringList{
            "QmDataSenkaku|1|SyoriType=3\rJyokenSet=1\rDataType=-13\rCodeType=0\rDataVerMajor=10"});
    auto* list = f->findChild<QTreeWidget*>("listDataInfo");
    // Four rows for a corporation: data kind, company, and two more, the last of them a period
    // with its start and end joined by " ～ ".
    QCOMPARE(list->topLevelItemCount(), 4);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("データ区分"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("法人"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("会社名"));
    QVERIFY(list->topLevelItem(3)->text(1).contains(QStringLiteral(" ～ ")));
    QCOMPARE(list->columnWidth(0), 150);
    QCOMPARE(list->columnWidth(1), 261);
    saveShot(f.get(), "wizard_page2");
    next(*f);
    // Page 3 is preset from the data set: the whole year, the data set's tax basis.
    auto* kikan = f->findChild<TxKikanPanel16*>("PanelKikan");
    QCOMPARE(kikan->Stno(), accInf().FirstSlot);
    QCOMPARE(kikan->Edno(), accInf().LastSlot);
    // The radio button is compared with the value read from the data set and not with a fixed one,
    // so the check holds for whichever tax basis the demo data has.
    QCOMPARE(f->findChild<QRadioButton*>("RadioZeinuki")->isChecked(), accInf().TaxDefUH == 1);
    QCOMPARE(f->exportJob()->dataPath, q(inst_.dataFolders[0]));
    // The keys go to the period selector, which shows it with its frame.
    QCOMPARE(f->focusWidget(), kikan);
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    // focusWidget() only names the widget that would get the keys once the window is active, while
    // hasFocus() is true only when it really has them. That is why the window is activated again
    // first.
    QVERIFY(kikan->hasFocus());
    saveShot(f.get(), "wizard_page3");
    next(*f);
    QCOMPARE(f->focusWidget(), f->findChild<QLineEdit*>("EditFile"));
    saveShot(f.get(), "wizard_page4_focus");
  }

  void versionNineDataAsksAndCancelClearsTheChoice() {
    auto f = makeForm();
    next(*f);
    launcher_.choices.push_back({inst_.dataFolders[4], 1});
    // Cancel answers the question about the version, so the connection is given up instead of
    // another data set being chosen.
    prompt_.answers = {PromptResult::Cancel};
    prompt_.progressShot = QStringLiteral("wizard_progress_connect");
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QVERIFY(prompt_.shown[0].text.startsWith(
        QStringLiteral("このプログラムで処理できるデータバージョンに達していません。\rデータバージ"
                       "ョン:10.0.0以降")));
    QVERIFY(!f->dataConnection()->connected());
    // The launcher had already put folder 4 here, so an empty path shows that the refusal took it
    // out again.
    QVERIFY(systemDef().dataPath.empty());
    QCOMPARE(f->findChild<QTreeWidget*>("listDataInfo")->topLevelItemCount(), 0);
  }

  void cancelledChoiceKeepsThePreviousDataSet() {
    auto f = makeForm();
    next(*f);
    auto* button = f->findChild<QPushButton*>("ButtonDataSelect");
    launcher_.choices.push_back({inst_.dataFolders[0], 1});
    QTest::mouseClick(button, Qt::LeftButton);
    auto* list = f->findChild<QTreeWidget*>("listDataInfo");
    const QString company = list->topLevelItem(1)->text(1);
    // The second click reaches the launcher while a data set is open. With result 2 the path is
    // not written, and the open connection, the four rows and the company name must all survive.
    launcher_.choices.push_back({{}, 2});  // the dialog is cancelled
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f->dataConnection()->connected());
    QCOMPARE(systemDef().dataPath, inst_.dataFolders[0]);
    QCOMPARE(list->topLevelItemCount(), 4);
    QCOMPARE(list->topLevelItem(1)->text(1), company);
    QVERIFY(prompt_.shown.empty());
  }

  void dataWithoutRightsAsksToChooseAgain() {
    auto f = makeForm();
    // Has to come after makeForm(), which sets the administrator's level and number; set earlier,
    // these rights would be overwritten.
    systemDef().jobLevel = 1;
    systemDef().loginCode = inst_.ordinaryOperator;  // rights to 0001 and 0003 only
    next(*f);
    launcher_.choices.push_back({inst_.dataFolders[1], 1});
    // The first folder is refused for lack of rights. The Ok below opens the selection again, and
    // this second choice is the one that gets connected, so exactly two launches are expected.
    launcher_.choices.push_back({inst_.dataFolders[2], 1});
    prompt_.answers = {PromptResult::Ok};  // choose again
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QCOMPARE(prompt_.texts(),
             QStringList{QStringLiteral("このデータを扱う権限がありません。\rデータ選択画面を開き、"
                                        "別のデータを選択しますか？\r")});
    QCOMPARE(launcher_.calls.size(), 2);
    QVERIFY(f->dataConnection()->connected());
    QCOMPARE(systemDef().dataPath, inst_.dataFolders[2]);
    // A medical corporation has no company or data name row.
    auto* list = f->findChild<QTreeWidget*>("listDataInfo");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("会計年度"));
  }

  void page4Rules() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page4"));
    auto* edit = f->findChild<QLineEdit*>("EditFile");
    struct Case {
      QString text;
      // The full text of the box, so a change in wording or an extra box fails the case.
      QString warning;  // empty: accepted
    };
    const QString notSpecified =
        QStringLiteral("中間ﾌｧｲﾙが指定されていません。\r指定してから[次へ]をｸﾘｯｸしてください。\r");
    const QString root = QStringLiteral(
        "ｼｽﾃﾑﾄﾞﾗｲﾌﾞ(/"
        ")直下にﾌｧｲﾙは指定できません。\r別のﾄﾞﾗｲﾌﾞまたはﾌｫﾙﾀﾞを指定してから[次へ]"
        "をｸﾘｯｸしてください。\r");
    // Targets the shared target check refuses: the page keeps them with the check's message.
    const QString again = QStringLiteral("\r別のﾌｧｲﾙを指定してから[次へ]をｸﾘｯｸしてください。\r");
    const fs::path books = inst_.dataFolders[0] / "qzacc.fdb";
    const fs::path inDataSet = inst_.dataFolders[0] / "new.xml";
    const fs::path link = root_->path() / "link-to-system.xml";
    const fs::path fifo = root_->path() / "page4.fifo";
    // fs::remove does not mind a missing file; it clears a leftover that would make create_symlink
    // fail, as the next remove does for mkfifo.
    fs::remove(link);
    // The link has a harmless name and lies outside the data folders. It must still be refused for
    // the file it leads to, and the message names that target.
    fs::create_symlink(inst_.sysDir / "qzdef.fdb", link);
    fs::remove(fifo);
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const QList<Case> cases = {
        {QString(), notSpecified},
        {q(root_->path()) + QStringLiteral("/"), notSpecified},
        {QStringLiteral("/a.xml"), root},
        {q(books),
         QStringLiteral("中間ファイル「%1」はデータベースファイルのため、指定できません。")
                 .arg(q(books)) +
             again},
        {q(inDataSet),
         QStringLiteral(
             "中間ファイル「%1」は財務データのフォルダ（%2）の中にあるため、指定できません。")
                 .arg(q(inDataSet), q(inst_.dataDir)) +
             again},
        {q(link),
         QStringLiteral(
             "中間ファイル「%1」はデータベースファイルのため、指定できません。\r(リンク先: %2)")
                 .arg(q(link), q(fs::canonical(inst_.sysDir / "qzdef.fdb"))) +
             again},
        {q(fifo),
         QStringLiteral("中間ファイル「%1」はデバイス・FIFO・ソケットなどの特殊なファイルのため、"
                        "指定できません。")
                 .arg(q(fifo)) +
             again},
        // Said at Next, not found at 完了 after the work.
        {q(root_->path() / "nowhere" / "a.xml"),
         QStringLiteral("保存先のフォルダ「%1」がありません。\r%2")
             .arg(q(root_->path() / "nowhere"), q(root_->path() / "nowhere" / "a.xml"))},
        {q(root_->path()) + QStringLiteral("/ "),
         QStringLiteral("ファイル名が空白だけです。\r") + q(root_->path()) + QStringLiteral("/ ")},
        {q(root_->path() / "sub" / "a.xml"), QString()},
    };
    // Only "sub" is created; "nowhere" stays missing, which is what its case needs.
    fs::create_directories(root_->path() / "sub");
    // The cases run on one form, and each refusal leaves it on page 4 for the next one. The
    // accepted case must stay last, because it moves on to page 5, where Next would finish the
    // wizard.
    for (const Case& c : cases) {
      prompt_.shown.clear();
      edit->setText(c.text);
      next(*f);
      if (c.warning.isEmpty()) {
        QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
        QVERIFY(prompt_.shown.empty());
      } else {
        QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page4"));
        QCOMPARE(prompt_.texts(), QStringList{c.warning});
        QCOMPARE(f->focusWidget(), edit);
      }
    }
    // The refusals must leave the targets as they were: the FIFO is still a FIFO, the link still a
    // link, and no file has appeared in the data set's folder.
    QVERIFY(fs::is_fifo(fifo));
    QVERIFY(fs::is_symlink(link));
    QVERIFY(!fs::exists(inDataSet));
    const QString summary = f->findChild<QPlainTextEdit*>("MemoSummary")->toPlainText();
    QVERIFY(
        summary.endsWith(QStringLiteral("【中間ﾌｧｲﾙ】\n ") + q(root_->path() / "sub" / "a.xml")));
  }

  void hostStartRemovesPage4AndSummarisesOnPage3() {
    TWizardStartInfo start;
    start.hasCommandLine = true;
    start.functionId = 5;
    // With the file given by the host there is nothing to ask on page 4, so the page is taken out
    // and one Next leads from page 3 to page 5.
    start.hostTargetFile = q(root_->path() / "host.xml");
    auto f = makeForm(start);
    QCOMPARE(f->wizard()->pageNames(), (QStringList{"page1", "page2", "page3", "page5"}));
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    const QString summary = f->findChild<QPlainTextEdit*>("MemoSummary")->toPlainText();
    QVERIFY(summary.startsWith(QStringLiteral("【連動元情報】\n 会社名        : ")));
    QVERIFY(summary.contains(QStringLiteral("【計算条件】")));
    // The summary leaves the file section out here, whereas a normal start ends its summary with
    // it.
    QVERIFY(!summary.contains(QStringLiteral("【中間ﾌｧｲﾙ】")));
    QCOMPARE(f->exportJob()->targetFile, start.hostTargetFile);
    QCOMPARE(f->exportJob()->functionId, 5);
    // A host learns the outcome from the result code alone: no success box.
    prompt_.shown.clear();
    // This is the finish on page 5. The boxes were cleared just before, so an empty list means
    // that neither a success nor an error box came up.
    next(*f);
    QVERIFY(prompt_.shown.empty());
    QCOMPARE(f->resultCode(), 0);
    QVERIFY(fs::exists(root_->path() / "host.xml"));
  }

  void page4RefusalInTheRealBox() {
    // The program's own box for a refused target, to see it.
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    f->findChild<QLineEdit*>("EditFile")->setText(q(inst_.dataFolders[0] / "qzacc.fdb"));
    QtUserPrompt qtPrompt;
    // Replaces the recording prompt until the end of this test, so the box is a real modal window
    // and nothing is recorded in prompt_.
    ScopedUserPrompt scoped(&qtPrompt);
    QString seen;
    // next() below does not return while the box is open, so the box has to be read and closed
    // from a timer that fires inside the box's own event loop.
    QTimer::singleShot(100, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      saveShot(box, "wizard_box_target_refused");
      // "qt_msgbox_label" is the name Qt gives the text label of a QMessageBox. The text is copied
      // out because the box is gone by the time it is checked.
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) seen = label->text();
      for (QPushButton* b : box->findChildren<QPushButton*>()) {
        b->click();
        break;
      }
    });
    next(*f);
    QVERIFY(seen.contains(QStringLiteral("データベースファイルのため、指定できません。")));
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page4"));
    saveShot(f.get(), "wizard_page4_after_refusal");
  }

  // A host start cannot choose another file: a host file the save would refuse ends the
  // wizard as it starts, with one box and result 2, the file untouched.
  void hostFileThatCannotBeWrittenEndsTheStartWithCodeTwo() {
    const fs::path appInfo = inst_.programDir / "AppInfo.ini";
    // The exact bytes are kept, because a refused target that exists must not be emptied or
    // rewritten by the check itself.
    const std::string before = slurp(appInfo);
    struct Case {
      QString file;
      const char* says;
    } cases[] = {
        {q(appInfo), "アプリケーションの設定ファイルのため、指定できません。"},
        {q(root_->path() / "no-such-folder" / "host.xml"), ""},
        {q(root_->path()), ""},
    };
    for (const Case& c : cases) {
      prompt_.shown.clear();
      TWizardStartInfo start;
      start.hasCommandLine = true;
      start.functionId = 5;
      start.hostTargetFile = c.file;
      auto f = makeForm(start);
      // A host start that ends early never reaches show() in the fixture, so a hidden form
      // together with result 2 and one box is the whole outcome.
      QVERIFY2(!f->isVisible(), qPrintable(c.file));
      QCOMPARE(f->resultCode(), 2);
      QCOMPARE(prompt_.shown.size(), std::size_t(1));
      const QString text = prompt_.shown[0].text;
      QVERIFY2(
          text.startsWith(QStringLiteral("連動先から指定された中間ファイルには書き込めません。")),
          qPrintable(text));
      QVERIFY2(text.contains(QString::fromUtf8(c.says)), qPrintable(text));
    }
    QCOMPARE(slurp(appInfo), before);
    // symlink_status does not follow links, so this also proves that the path was not replaced by
    // a link to a file with the same content.
    QCOMPARE(fs::is_regular_file(fs::symlink_status(appInfo)), true);
  }

  void cancelNoKeepsPageAndEntriesYesCloses() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    auto* edit = f->findChild<QLineEdit*>("EditFile");
    edit->setText(QStringLiteral("keep.xml"));
    // With No, nothing may change: the page, the typed name and the open data set are all checked.
    // The name is never tested as a target, since Next is not pressed.
    prompt_.answers = {PromptResult::No};
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QCOMPARE(
        prompt_.shown[0].text,
        QStringLiteral(
            "[キャンセル]"
            "ボタンが押されました。\r連動データの作成ウィザードを終了してもよろしいですか？\r"));
    QCOMPARE(prompt_.shown[0].buttons, PromptButtons::YesNo);
    QVERIFY(f->isVisible());
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page4"));
    QCOMPARE(edit->text(), QStringLiteral("keep.xml"));
    QVERIFY(f->dataConnection()->connected());

    prompt_.answers = {PromptResult::Yes};
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);
    QVERIFY(!f->isVisible());
    // Result 1 stands for a cancelled wizard; 0 is a finished one and 2 a failed start, logon or
    // stop.
    QCOMPARE(f->resultCode(), 1);
    QVERIFY2(!f->dataConnection()->connected(), "closing closes the data set");
  }

  // The real logon dialog at first show, by keys: the operator's settings are loaded; closing
  // with a data set open writes its information file while the window is still there,
  // removes the logon entry and lets go of the system database.
  void logonAtFirstShowAndCloseQuery() {
    // Built by hand and not with makeForm(), which would answer the logon itself and fill in the
    // administrator.
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    QVERIFY(f->startUpInitialisation());
    f->setModuleLauncher(&launcher_);
    // The logon opens once the event loop runs after show().
    f->show();
    // Set up after show() but before the event loop runs, so the keys are ready when the logon
    // dialog opens.
    whenModal([](QWidget* w) {
      QCOMPARE(w->objectName(), QStringLiteral("LogonBox"));
      QTRY_VERIFY(QApplication::focusWidget() != nullptr);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("11"));
      // The focused widget is asked for again for every key, so each one goes to wherever the key
      // before it moved the focus.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("keiri"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTRY_VERIFY(f->loggedOn());
    // Checked first, with the box texts as the message: a refused logon would then say why.
    QVERIFY2(prompt_.shown.empty(), qPrintable(prompt_.texts().join(QLatin1Char('|'))));
    QCOMPARE(systemDef().loginCode, inst_.ordinaryOperator);
    QCOMPARE(systemDef().appNameForMessages, QStringLiteral("カルデオ連動コンポーネント"));
    QCOMPARE(logonEntries(), 1);
    toPage3(*f, inst_.dataFolders[0]);
    QCOMPARE(dataStatus(inst_.dataFolders[0]), QStringLiteral("2"));  // in use
    QString statusWhileClosing;
    bool visibleWhileClosing = false;
    // Read inside the signal and not after close(), because the order is what matters: the
    // information file must already say free while the window is still visible.
    connect(f.get(), &TForm1::wizardClosed, [&] {
      statusWhileClosing = dataStatus(inst_.dataFolders[0]);
      visibleWhileClosing = f->isVisible();
    });
    f->close();
    QCOMPARE(statusWhileClosing, QStringLiteral("1"));  // free again
    QVERIFY(visibleWhileClosing);
    QCOMPARE(logonEntries(), 0);
    // The data module still exists after the close, so both of its connections can be asked; each
    // must have been closed on the way out.
    QVERIFY(!DM().IBDatabaseDEF.connected());
    QVERIFY(!DM().IBDatabaseDAT.connected());
    QVERIFY(!f->loggedOn());
  }

  void cancelledLogonEndsTheWizardWithTwo() {
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    QVERIFY(f->startUpInitialisation());
    // Made before show(), so a close that comes early in the event loop is counted as well.
    QSignalSpy closed(f.get(), &TForm1::wizardClosed);
    f->show();
    whenModal([](QWidget* w) {
      QCOMPARE(w->objectName(), QStringLiteral("LogonBox"));
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QTRY_COMPARE(closed.count(), 1);
    // The signal carries the result code as its first argument; it must agree with resultCode(),
    // which is checked next.
    QCOMPARE(closed.at(0).at(0).toInt(), 2);
    QCOMPARE(f->resultCode(), 2);
    QVERIFY(!f->loggedOn());
    QVERIFY(!DM().IBDatabaseDEF.connected());
    QCOMPARE(logonEntries(), 0);
  }

  void titleBarCloseReportsCancel() {
    auto f = makeForm();
    f->close();
    // The same result as a confirmed Cancel, so a host need not tell the two apart.
    QCOMPARE(f->resultCode(), 1);
  }

  void finishCreatesTheFile() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    const fs::path target = root_->path() / "made" / "uti.xml";
    fs::create_directories(target.parent_path());
    f->findChild<QLineEdit*>("EditFile")->setText(q(target));
    next(*f);
    // This second Next runs the export before it returns, so the box, the result and the file can
    // be checked without waiting.
    next(*f);  // 完了
    QCOMPARE(prompt_.texts(), QStringList{QStringLiteral("中間ファイルが作成されました。\r")});
    QCOMPARE(f->resultCode(), 0);
    QVERIFY(!f->isVisible());
    QVERIFY(fs::exists(target));
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is searched as raw bytes, and the three search texts are plain ASCII, so no
    // decoding is needed.
    QVERIFY(bytes.find("encoding=\"Shift_JIS\"") != std::string::npos);
    QVERIFY(bytes.find("UG13") != std::string::npos);
    QVERIFY(bytes.find("<KANJYOKAMOKU") != std::string::npos);
    // Destroying the form remembers the file in Kaldeo.ini.
    const fs::path ini = f->exportJob()->settingsFile();
    // The file name is written to the settings only when the form is destroyed, so the ini file is
    // read after this.
    f.reset();
    std::ifstream iniIn(ini, std::ios::binary);
    const std::string iniText((std::istreambuf_iterator<char>(iniIn)),
                              std::istreambuf_iterator<char>());
    QVERIFY(iniText.find("EXPORTFILE=" + target.string()) != std::string::npos);
  }

  void balancePreviewShowsTheRowsOfTheFileAndSelectsFindings() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    const fs::path target = root_->path() / "made" / "preview.xml";
    fs::create_directories(target.parent_path());
    f->findChild<QLineEdit*>("EditFile")->setText(q(target));
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    const QString summary = f->findChild<QPlainTextEdit*>("MemoSummary")->toPlainText();
    QVERIFY2(summary.contains(QStringLiteral("\n 残高確認      : 警告 ")), qPrintable(summary));
    QVERIFY(saveShot(f.get(), QStringLiteral("wizard-page5-balance-check")));

    // The form in which the preview and the finished file are compared. An account's own row has
    // "-" as its sub code, and a zero balance is an empty text, as in the file.
    struct Row {
      QString code, sub, zandaka;
      bool operator==(const Row&) const = default;
    };
    std::vector<Row> shown;
    // Set only at the very end of the handler, so any check that returns early leaves it false.
    bool checked = false;
    // Looked for until it is there: the balances are read first, in a window of their own.
    auto* poll = new QTimer(f.get());
    connect(poll, &QTimer::timeout, this, [&, poll] {
      // The window that reads the balances may be the modal one at first. The cast then gives
      // null, and the timer tries again 25 ms later.
      auto* d = qobject_cast<TBalancePreviewDialog*>(QApplication::activeModalWidget());
      if (d == nullptr) return;
      // Stopped before the wait below, which runs the event loop and would otherwise let the timer
      // enter this handler a second time.
      poll->stop();
      if (!QTest::qWaitForWindowExposed(d)) return;
      // The rows in the file's order, with the balance text the file carries.
      for (int r = 0; r < d->model->rowCount(); ++r) {
        const TBalanceRow& row = d->model->row(r);
        const std::int64_t units = row.written.roundedUnits();
        // Rounded units of 1500 give "1500" and 0 gives an empty text. The sub code is read only
        // for a sub-account row.
        shown.push_back({row.accountCode, row.isSub ? row.subCode : QStringLiteral("-"),
                         units == 0 ? QString() : QString::number(units)});
        const QModelIndex amount = d->model->index(r, TBalanceRowModel::Balance);
        if (d->model->data(amount, Qt::TextAlignmentRole).toInt() !=
            int(Qt::AlignRight | Qt::AlignVCenter))
          return;
        // The visible amount must come from the same written value as the file's text, so the two
        // cannot drift apart.
        if (d->model->data(amount, Qt::DisplayRole).toString() != FormatYen(row.written)) return;
      }
      // The demo's sub-account 髙橋商事: its finding selects its row.
      int finding = -1;
      for (int i = 0; i < d->findings->count(); ++i)
        if (d->findings->item(i)->text().contains(QStringLiteral("「髙」"))) finding = i;
      if (finding < 0) return;
      d->findings->setCurrentRow(finding);
      // The table works on the sorting proxy, so its index has to be mapped back to the source
      // before the row is read from the model.
      const QModelIndex current = d->proxy->mapToSource(d->table->currentIndex());
      if (!d->model->row(current.row()).subName.startsWith(QStringLiteral("髙橋"))) return;
      saveShot(d, QStringLiteral("balance-preview-finding"));
      // The code search, and sorting by amount.
      QTest::keyClicks(d->search, QStringLiteral("152-10"));
      // Typing "152-10" moves the current row; the part before the hyphen is the account code and
      // the part after it the beginning of the sub code.
      const TBalanceRow& found =
          d->model->row(d->proxy->mapToSource(d->table->currentIndex()).row());
      if (found.accountCode != QStringLiteral("152") ||
          !found.subCode.startsWith(QStringLiteral("10")))
        return;
      d->table->sortByColumn(TBalanceRowModel::Balance, Qt::DescendingOrder);
      // Compares neighbours in the proxy's order through the sort role as numbers. As text, 900
      // would come before 1200 in a descending sort.
      for (int r = 1; r < d->proxy->rowCount(); ++r) {
        const auto value = [&](int row) {
          return d->proxy->index(row, TBalanceRowModel::Balance)
              .data(TBalanceRowModel::SortRole)
              .toLongLong();
        };
        if (value(r - 1) < value(r)) return;
      }
      saveShot(d, QStringLiteral("balance-preview-sorted"));
      checked = true;
      // Closes the dialog and so ends the click on the balance button below, which has been
      // waiting for it.
      d->accept();
    });
    poll->start(25);
    // Returns only when the preview is closed, so the timer above must already be running.
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonBalanceCheck"), Qt::LeftButton);
    QVERIFY(checked);
    QVERIFY(!shown.empty());

    // 完了 computes afresh; the file carries exactly the rows the preview showed.
    next(*f);
    QCOMPARE(f->resultCode(), 0);
    const std::string bytes = slurp(target);
    // Decoded here and passed as a QString, so the reader takes the characters as they are and
    // does not have to decode Shift_JIS itself.
    QXmlStreamReader xml(cp932::decode(bytes));
    std::vector<Row> written;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      // Copied into a QString because name() is only a view into the reader, and readElementText()
      // below moves the reader on.
      const QString name = xml.name().toString();
      if (name == QLatin1String("KANJYOKAMOKU_CODE"))
        written.push_back({xml.readElementText(), QStringLiteral("-"), {}});
      // A sub-account element does not repeat its account's code, so the code is taken from the
      // row before: after account 152, sub code 10 gives the row 152 / 10.
      if (name == QLatin1String("HOJYOKAMOKU_CODE"))
        written.push_back({written.back().code, xml.readElementText(), {}});
      // A balance element comes after the code it belongs to, so it is always filled into the last
      // row; without such an element the balance stays empty.
      if (name.endsWith(QLatin1String("_ZANDAKA"))) written.back().zandaka = xml.readElementText();
    }
    // Sizes are compared first because QCOMPARE prints both numbers, while the comparison of the
    // rows can only say that they differ.
    QCOMPARE(written.size(), shown.size());
    QVERIFY(written == shown);
  }

  // A save that fails at the target (its folder went away after page 4) returns to page 4
  // with the wizard open and every choice kept; another file there then finishes.
  void finishThatCannotSaveReturnsToPage4() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    next(*f);
    const fs::path gone = root_->path() / "gone";
    fs::create_directories(gone);
    const fs::path target = gone / "uti.xml";
    f->findChild<QLineEdit*>("EditFile")->setText(q(target));
    next(*f);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    // Removed only once page 5 is reached, since page 4 would refuse a missing folder. fs::remove
    // deletes a folder only if it is empty, which holds because nothing has been written yet.
    fs::remove(gone);
    next(*f);
    const QStringList texts = prompt_.texts();
    // The first box says that the creation failed and the second gives the reason.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0], QStringLiteral("中間ファイルの作成に失敗しました。\r"));
    QVERIFY(!texts[1].isEmpty());
    QVERIFY(f->isVisible());
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page4"));
    QCOMPARE(f->findChild<QLineEdit*>("EditFile")->text(), q(target));
    QVERIFY(!fs::exists(target));

    const fs::path other = root_->path() / "uti-again.xml";
    f->findChild<QLineEdit*>("EditFile")->setText(q(other));
    next(*f);
    next(*f);
    // The earlier failure must leave no trace in the result once a second target has worked.
    QCOMPARE(f->resultCode(), 0);
    QVERIFY(fs::exists(other));
  }

  void periodClickKeepsTheFirstSlot() {
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    auto* kikan = f->findChild<TxKikanPanel16*>("PanelKikan");
    // In this mode a click sets the end of the period only, so the start has to stay at the first
    // slot.
    QVERIFY(!kikan->KikanMove());
    // A click on June (slot 2) of an April year: the range runs from the first slot to it.
    QLabel* june = kikan->cellLabel(2);
    QTest::mouseClick(june, Qt::LeftButton, {}, june->rect().center());
    QCOMPARE(kikan->Stno(), accInf().FirstSlot);
    QCOMPARE(kikan->Edno(), 2);
    f->findChild<QLineEdit*>("EditFile")->setText(q(root_->path() / "p.xml"));
    next(*f);
    next(*f);
    QCOMPARE(f->exportJob()->startSlot, accInf().FirstSlot);
    QCOMPARE(f->exportJob()->endSlot, 2);
    // Slots count months from the start of the year: April is 0, May 1 and June 2, so the end slot
    // 2 must read as June.
    QVERIFY(f->findChild<QPlainTextEdit*>("MemoSummary")
                ->toPlainText()
                .contains(QStringLiteral(" 計算対象期間  : 2024年 4月 ～ 24年 6月")));
  }

  void missingAppInfoRefusesBeforeTheJob() {
    TempDir empty("noappinfo");
    // The empty folder has to be set before the form is built, because the constructor is what
    // looks for AppInfo.ini.
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(empty.path())));
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    // Put back before the first check. A failing QVERIFY leaves the function at once and would
    // leave every later test with the empty folder.
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(inst_.programDir)));
    QVERIFY(f->creationRefused());
    // The refusal comes before the export job is made, so callers must not use exportJob() on a
    // refused form.
    QVERIFY(f->exportJob() == nullptr);
    QCOMPARE(prompt_.texts(),
             QStringList{QStringLiteral(
                 "アプリケーションの設定ファイル(AppInfo.ini)が見つかりませんでした。\r"
                 "アプリケーションを強制終了します。")});
    QCOMPARE(f->resultCode(), 2);
  }

  void startUpFailureShowsTheYesBox() {
    // The product settings file cannot be written: its name is taken by a folder.
    TempDir common("badcommon");
    const fs::path dataDir =
        common.path() / QFile::encodeName(environment().appInfo.homeDir).toStdString();
    // A folder with something in it now has the settings file's name, so a file of that name can
    // neither be opened for writing nor be moved over it.
    fs::create_directories(dataDir / "TolvaneZaimu.ini" / "x");
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(common.path())));
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    QVERIFY(!f->creationRefused());
    // This box takes its answer from DialogAnswers and not from prompt_, so the answer must be
    // waiting there before the start-up runs.
    DialogAnswers::setNextAnswer(static_cast<int>(PromptResult::Yes));
    const bool ok = f->startUpInitialisation();
    // Restored before any check can leave the function, as the later tests need the real folder.
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(inst_.commonAppData)));
    QVERIFY(!ok);
    QCOMPARE(DialogAnswers::answered().size(), std::size_t(1));
    QVERIFY(!DialogAnswers::answered()[0].text.isEmpty());
    // A failed start must not leave a half-made data module for the next form to find.
    QVERIFY(!DataModuleExists());
  }

  void realBoxesAreShownAndAnswered() {
    // The same flow with the program's own message boxes, to see them.
    QtUserPrompt qtPrompt;
    ScopedUserPrompt scoped(&qtPrompt);
    auto f = makeForm();
    next(*f);
    QString seen;
    QTimer::singleShot(100, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      saveShot(box, "wizard_box_no_data");
      seen = box->findChild<QLabel*>("qt_msgbox_label")
                 ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                 : QString();
      // Clicking the first button is enough to close this box, and closing it is what lets next()
      // below return.
      for (QPushButton* b : box->findChildren<QPushButton*>()) {
        b->click();
        break;
      }
    });
    next(*f);
    QVERIFY(seen.startsWith(QStringLiteral("会計データの選択が行われていません。")));
    QTimer::singleShot(100, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      saveShot(box, "wizard_box_cancel");
      // This box has two buttons, so No is picked by its label. Yes would close the wizard and
      // fail the last check.
      for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("いいえ(&N)")) b->click();
    });
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);
    QVERIFY(f->isVisible());
  }

  // Last: the stop signals stay taken over for the rest of the process.
  // SIGTERM while a data set is open and a real question waits for an answer: the question
  // goes, the wizard closes through its own close path with the failed result (what a host
  // is told) and the data set is closed.
  void stopSignalClosesThroughTheClosePath() {
    platform::installStopSignals();
    QtUserPrompt qtPrompt;
    ScopedUserPrompt scoped(&qtPrompt);
    auto f = makeForm();
    toPage3(*f, inst_.dataFolders[0]);
    // Made after the signals are taken over; it turns a signal into an ordinary call in the event
    // loop, where the form may be closed.
    platform::StopSignalWatcher watch([&f](int) { f->closeForStop(); });
    int closedWith = -1;
    connect(f.get(), &TForm1::wizardClosed, this, [&](int code) { closedWith = code; });
    bool asked = false;
    QTimer::singleShot(200, [&] {
      // Remembered and checked after the click, because it proves that the question was really
      // open when the signal was sent.
      asked = QApplication::activeModalWidget() != nullptr;
      if (asked) saveShot(QApplication::activeModalWidget(), "wizard_box_before_stop");
      ::kill(::getpid(), SIGTERM);
    });
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);  // returns when the box is gone
    QVERIFY(asked);
    // Waited for, since the wizard may finish closing some time after the box has gone and the
    // click has returned.
    QTRY_COMPARE(closedWith, 2);
    QVERIFY(!f->isVisible());
    QCOMPARE(f->resultCode(), 2);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY2(!f->dataConnection()->connected(), "closing closes the data set");
  }
};

KALDEO_QTEST_MAIN(WizardTest)
#include "gui_wizard.moc"
