// The logon dialog and the data server settings dialog as real windows driven by keys,
// logging on against a system database with the logon procedure.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include "QtTestMain.h"

#include "../controls/WidgetTestSupport.h"
#include "LogonTestDb.h"
#include "database/DM.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "platform/IniFile.h"
#include "platform/UserPrompt.h"
#include "selection/AppIniCreateBox.h"
#include "selection/LogonBox.h"
#include "selection/logic/Logon.h"

using namespace logontest;

namespace {

// Runs act on the modal window once it is up; a window a failed check left open is
// rejected, so the test fails instead of hanging.
void whenModal(std::function<void(QWidget*)> act) {
  // The safety net of one call must not close the dialog of the next: a dialog shown again for
  // the next case is the same widget, and on a loaded machine its work outlasts the delay.
  static int generation = 0;
  const int mine = ++generation;
  // The call only queues the work, which runs as soon as an event loop turns. whenModal()
  // therefore has to come before the click that opens the dialog, since that click does not return
  // until the dialog is closed.
  QTimer::singleShot(0, [act, mine] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    // The pointer becomes null if act causes the dialog to be deleted, and the cast in the delayed
    // check then yields null too.
    QPointer<QWidget> w = QApplication::activeModalWidget();
    act(w);
    // A QVERIFY that fails inside act leaves only act, with the dialog still open. This timer then
    // closes it so that the click in the test can return.
    QTimer::singleShot(200, [w, mine] {
      if (mine != generation) return;
      if (auto* d = qobject_cast<QDialog*>(w.data()); d && d->isVisible()) d->reject();
    });
  });
}

}  // namespace

class LogonBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { widgettest::useJapaneseFont(); }

  // The order matters: prepareInstallation() resets the global environment and writes the settings
  // file, and the data module is created on top of that. The reset also drops a connection mode
  // chosen by the previous test.
  void init() {
    resetFatalDatabaseErrorForTests();
    dir_ = std::make_unique<TempDir>("logon-gui");
    prepareInstallation(dir_->path());
    CreateDataModule();
    // A connection of the test's own, so that it can look at the logon table independently of the
    // data module.
    db_ = std::make_unique<SystemDbAccess>(dir_->path() / "data" / "qzdef.fdb");
    db_->addOperators();
    prompt_ = std::make_unique<ScriptedPrompt>();
    // Messages are recorded in prompt_->shown instead of opening a box that would wait for the
    // user. The former prompt is kept for cleanup().
    previous_ = setUserPrompt(prompt_.get());
  }

  // Both the test's connection and the data module go before the folder that holds their database
  // file. The original prompt is put back first, while prompt_ still exists.
  void cleanup() {
    setUserPrompt(previous_);
    db_.reset();
    DestroyDataModule();
    dir_.reset();
    CHECK_NO_LEAKED_WINDOWS();
  }

  void layoutTextsAndConnectionKind() {
    TLogonBox box;
    QVERIFY(box.ready());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("ログイン"));
    QCOMPARE(box.size(), QSize(378, 300));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("HeaderLine1"))->text(),
             QStringLiteral("カルデオ連動コンポーネント を利用するには、"));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("HeaderLine2"))->text(),
             QStringLiteral("オペレータコードとパスワードを入力して下さい。"));
    QCOMPARE(box.codeEdit()->maxLength(), 9);
    QCOMPARE(box.passwordEdit()->maxLength(), 16);
    QCOMPARE(box.passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(box.codeEdit()->toolTip(), QStringLiteral("オペレータコードを入力します。"));
    // The group field exists in the dialog but is not shown.
    QVERIFY(!box.findChild<QLineEdit*>(QStringLiteral("GroupEdit"))->isVisible());
    QVERIFY(box.standAloneButton()->isChecked());
    QVERIFY(!box.serverButton()->isEnabled());
    // Focus arrives through window events after the dialog is shown, so the check has to wait for
    // it.
    QTRY_VERIFY(box.codeEdit()->hasFocus());
    QTest::keyClicks(box.codeEdit(), QStringLiteral("12"));
    QTest::keyClicks(box.passwordEdit(), QStringLiteral("secret"));
    QVERIFY(widgettest::saveScreenshot(&box, QStringLiteral("logon_box"), 2));

    // The radio button sets the mode at once; cancelling keeps it for the run.
    box.clientButton()->click();
    QVERIFY(box.serverButton()->isEnabled());
    QCOMPARE(int(systemDef().connectMode), 1);
    QTest::mouseClick(box.cancelButton(), Qt::LeftButton);
    QCOMPARE(box.result(), int(QDialog::Rejected));
    QCOMPARE(int(systemDef().connectMode), 1);
    QCOMPARE(db_->scalar("SELECT COUNT(*) FROM LOGONUSERLIST"), std::string("0"));
  }

  // The entry is appended, which keeps the [LOCAL] section, and it has to be in the file before
  // the dialog is created.
  void lastClientLogonChoosesClient() {
    std::ofstream(environment().productSettingsFile, std::ios::app)
        << "[APPLICATION]\r\nCONNECT=1\r\n";
    TLogonBox box;
    box.show();
    QVERIFY(box.clientButton()->isChecked());
    QVERIFY(box.serverButton()->isEnabled());
  }

  void logOnByKeys() {
    TLogonBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTRY_VERIFY(box.codeEdit()->hasFocus());
    // Keys go to whichever widget has the focus, not to a named field, so a wrong tab order makes
    // the test fail.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(box.passwordEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw12"));
    // Enter in the password field goes to OK, it does not log on yet.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(box.isVisible());
    QVERIFY(box.okButton()->hasFocus());
    QTest::keyClick(box.okButton(), Qt::Key_Space);
    QVERIFY2(prompt_->shown.empty(),
             prompt_->shown.empty() ? "" : qPrintable(prompt_->shown.back().text));
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QVERIFY(box.passwordEdit()->text().isEmpty());
    QCOMPARE(systemDef().loginCode, 12);
    // The stored code matches group 10000 followed by operator 12 padded to four digits:
    // 100000012.
    QCOMPARE(db_->scalar("SELECT COUNT(*) FROM LOGONUSERLIST WHERE OPCODE=100000012"),
             std::string("1"));
    DeleteLogonInfo();
  }

  // An unknown code and a wrong password give the same message, so the answer does not reveal
  // whether the code exists.
  void refusalKeepsTheDialogOpenAndCancelLeavesNoRow() {
    TLogonBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClicks(box.codeEdit(), QStringLiteral("9"));
    QTest::keyClicks(box.passwordEdit(), QStringLiteral("pw12"));
    QTest::mouseClick(box.okButton(), Qt::LeftButton);
    QCOMPARE(prompt_->shown.size(), std::size_t(1));
    QCOMPARE(prompt_->shown.back().text, TLogon::WrongCodeMessage());
    QVERIFY(box.isVisible());
    QVERIFY(box.codeEdit()->hasFocus());
    QVERIFY(box.passwordEdit()->text().isEmpty());
    // A refused logon must not leave the system database connected.
    QVERIFY(!DM().IBDatabaseDEF.connected());

    // Replaces the rejected 9 completely. The password field was emptied by the refusal and can
    // simply be typed into.
    box.codeEdit()->setText(QStringLiteral("12"));
    QTest::keyClicks(box.passwordEdit(), QStringLiteral("wrong"));
    QTest::mouseClick(box.okButton(), Qt::LeftButton);
    QCOMPARE(prompt_->shown.back().text, TLogon::WrongCodeMessage());
    QVERIFY(box.isVisible());
    QTest::keyClick(&box, Qt::Key_Escape);
    QCOMPARE(box.result(), int(QDialog::Rejected));
    QCOMPARE(db_->scalar("SELECT COUNT(*) FROM LOGONUSERLIST"), std::string("0"));
  }

  // キャンセル while the logon procedure runs (a password check that takes long here): the call
  // is cancelled, the box stays with the cancel message and nothing is in the logged-on list.
  // A cancelled call must not read as a failed logon, which closes the wizard.
  void cancelDuringThePasswordCheckKeepsTheBox() {
    db_->exec(
        "ALTER FUNCTION PW_VERIFY (PASSWORD VARCHAR(256) CHARACTER SET NONE, STORED VARCHAR(128) "
        "CHARACTER SET NONE) RETURNS INTEGER AS DECLARE I INTEGER = 0; BEGIN "
        "WHILE (I < 2000000000) DO I = I + 1; RETURN IIF(PASSWORD = STORED, 1, 0); END");
    TLogonBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClicks(box.codeEdit(), QStringLiteral("12"));
    QTest::keyClicks(box.passwordEdit(), QStringLiteral("pw12"));
    bool cancelled = false;
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(widgettest::progressWindow() != nullptr, 30000);
      QTest::qWait(300);  // the procedure is under way: its loop runs for minutes
      QTest::mouseClick(
          widgettest::progressWindow()->findChild<QPushButton*>(QStringLiteral("CancelButton")),
          Qt::LeftButton);
      cancelled = true;
    });
    QTest::mouseClick(box.okButton(), Qt::LeftButton);
    QVERIFY(cancelled);
    QCOMPARE(prompt_->shown.size(), std::size_t(1));
    QCOMPARE(prompt_->shown.back().text, LogonCancelledMessage(0, QString()));
    QVERIFY(box.isVisible());
    QCOMPARE(box.result(), 0);
    QVERIFY(widgettest::saveScreenshot(&box, QStringLiteral("logon_box_after_cancel"), 2));
    QCOMPARE(db_->scalar("SELECT COUNT(*) FROM LOGONUSERLIST"), std::string("0"));
  }

  void serverSettingsAreTypedAndSaved() {
    TLogonBox box;
    box.show();
    box.clientButton()->click();
    // Set within the handler and checked after the click. It shows that the handler really got
    // that far, because its own failed checks would not end this function.
    bool shot = false;
    whenModal([&](QWidget* w) {
      auto* s = qobject_cast<TAppIniCreateBox*>(w);
      QVERIFY(s);
      QCOMPARE(s->windowTitle(), QStringLiteral("データサーバーの設定"));
      QCOMPARE(s->size(), QSize(506, 233));
      QTRY_VERIFY(s->hostEdit()->hasFocus());
      QTest::keyClicks(s->hostEdit(), QStringLiteral("DataSrv"));
      s->pathEdit()->setText(QStringLiteral("/srv/TolvaneZaimu/data"));
      shot = widgettest::saveScreenshot(s, QStringLiteral("appini_create_box"), 2);
      // The computer list is not available here: the user is told to type the name.
      QTest::mouseClick(s->browseButton(), Qt::LeftButton);
      QVERIFY(s->hostEdit()->hasFocus());
      QTest::keyClick(s->okButton(), Qt::Key_Space);
    });
    QTest::mouseClick(box.serverButton(), Qt::LeftButton);
    QVERIFY(shot);
    // The one message comes from the browse button; saving valid settings shows none.
    QCOMPARE(prompt_->shown.size(), std::size_t(1));
    QVERIFY(prompt_->shown[0].text.contains(
        QStringLiteral("コンピュータ名またはIPアドレスを入力して下さい。")));
    IniFile ini(environment().productSettingsFile);
    // The host name typed as DataSrv is stored in lower case, while the path below keeps its
    // capitals. The user name was not typed in this test.
    QCOMPARE(ini.readString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME")),
             QStringLiteral("datasrv"));
    QCOMPARE(ini.readString(QStringLiteral("SERVER"), QStringLiteral("SYSDIR")),
             QStringLiteral("/srv/TolvaneZaimu/data"));
    QCOMPARE(ini.readString(QStringLiteral("SERVER"), QStringLiteral("USER")),
             QStringLiteral("TOLVANE"));

    // An empty host name is refused and the window stays.
    prompt_->shown.clear();
    whenModal([&](QWidget* w) {
      auto* s = qobject_cast<TAppIniCreateBox*>(w);
      QVERIFY(s);
      QCOMPARE(s->hostEdit()->text(), QStringLiteral("datasrv"));
      s->hostEdit()->clear();
      QTest::mouseClick(s->okButton(), Qt::LeftButton);
      QVERIFY(s->isVisible());
      // The refused window is still open, so the test closes it itself and the click below can
      // return.
      s->reject();
    });
    QTest::mouseClick(box.serverButton(), Qt::LeftButton);
    QCOMPARE(prompt_->shown.size(), std::size_t(1));
    QCOMPARE(prompt_->shown[0].text,
             QStringLiteral("コンピュータ名が指定されていません。\r入力してください。"));
  }

  // "接続テスト" attaches with what is typed and names the cause; a port after a colon is
  // caught before any attempt. Nothing is saved by it.
  void connectionTestNamesTheCause() {
    TLogonBox box;
    box.show();
    box.clientButton()->click();
    struct Case {
      QString host;
      QString expected;
    };
    // The first case names port 1 after a slash and expects that nothing accepts the connection
    // there. The second uses a colon and expects a complaint about the spelling, with the host
    // shown in lower case.
    const Case cases[] = {
        {QStringLiteral("127.0.0.1/1"),
         QStringLiteral(
             "データサーバー「127.0.0.1/1」への接続を受け付けるプログラムがありません。")},
        {QStringLiteral("dataSrv:3051"),
         QStringLiteral(
             "データサーバーのコンピュータ名「datasrv:3051」の書き方が正しくありません。")},
    };
    for (const Case& c : cases) {
      prompt_->shown.clear();
      whenModal([&](QWidget* w) {
        auto* s = qobject_cast<TAppIniCreateBox*>(w);
        QVERIFY(s);
        QVERIFY(s->findChild<QLabel*>(QStringLiteral("HostHintLabel"))
                    ->text()
                    .contains(QStringLiteral("コンピュータ名/ポート番号")));
        s->hostEdit()->setText(c.host);
        s->pathEdit()->setText(QStringLiteral("/srv/tolvanezaimu/data"));
        widgettest::saveScreenshot(s, QStringLiteral("appini_create_box_test"), 2);
        QTest::mouseClick(s->testButton(), Qt::LeftButton);
        // Waits up to 20 seconds for the result, since a connection attempt may take a while.
        // Afterwards the window must be usable again.
        QTRY_VERIFY_WITH_TIMEOUT(!s->lastTestMessage().isEmpty(), 20000);
        QVERIFY(s->isVisible());
        QVERIFY(s->isEnabled());
        // Leaves without OK, so the empty HOSTNAME checked at the end proves that the connection
        // test wrote nothing.
        s->reject();
      });
      QTest::mouseClick(box.serverButton(), Qt::LeftButton);
      QCOMPARE(prompt_->shown.size(), std::size_t(1));
      // Only the beginning is compared; the rest of the message may differ.
      QVERIFY2(prompt_->shown[0].text.startsWith(c.expected), qPrintable(prompt_->shown[0].text));
    }
    IniFile ini(environment().productSettingsFile);
    QCOMPARE(ini.readString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME")), QString());
  }

 private:
  // Held by pointer so that init() can build new objects for each test and cleanup() can destroy
  // them in the order it needs.
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<SystemDbAccess> db_;
  std::unique_ptr<ScriptedPrompt> prompt_;
  UserPrompt* previous_ = nullptr;
};

KALDEO_QTEST_MAIN(LogonBoxTest)
#include "gui_logonbox.moc"
