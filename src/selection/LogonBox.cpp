/*
 * Runs the login dialog: it collects operator code, password and connection kind, and attempts the
 * logon on a worker behind a cancellable progress window. The outcome decides whether the dialog
 * is accepted, rejected or stays open for another try. Choosing a connection kind writes to the
 * shared system settings at once, and the server settings dialog opens from here as a child. The
 * password field is emptied at each attempt, so a retry needs it typed again.
 */
#include "selection/LogonBox.h"

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include "controls/QtUserPrompt.h"
#include "controls/TxAnimeProgressDialog.h"
#include "database/Environment.h"
#include "platform/StopSignals.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"
#include "selection/AppIniCreateBox.h"
#include "selection/logic/Logon.h"
#include "selection/logic/LogonSettings.h"

namespace {
constexpr int kWidth = 378;
constexpr int kHeight = 300;
}  // namespace

TLogonBox::TLogonBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LogonBox"));
  setWindowTitle(QStringLiteral("ログイン"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("HeaderIcon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  icon->setGeometry(14, 12, 36, 36);
  // Falls back to the application title when no message name is set, so the sentence below does
  // not start with a blank.
  const QString appName = systemDef().appNameForMessages.isEmpty() ? applicationTitle()
                                                                   : systemDef().appNameForMessages;
  line1_ = new QLabel(QStringLiteral("%1 を利用するには、").arg(appName), this);
  line1_->setObjectName(QStringLiteral("HeaderLine1"));
  line1_->setGeometry(60, 12, 310, 18);
  line2_ = new QLabel(QStringLiteral("オペレータコードとパスワードを入力して下さい。"), this);
  line2_->setObjectName(QStringLiteral("HeaderLine2"));
  line2_->setGeometry(60, 32, 310, 18);

  auto* account = new QGroupBox(this);
  account->setObjectName(QStringLiteral("AccountGroup"));
  account->setGeometry(12, 58, 354, 92);
  auto* codeLabel = new QLabel(QStringLiteral("コード:"), account);
  codeLabel->setGeometry(16, 16, 90, 22);
  code_ = new QLineEdit(account);
  code_->setObjectName(QStringLiteral("CodeEdit"));
  code_->setGeometry(110, 16, 120, 22);
  code_->setMaxLength(9);
  code_->setToolTip(QStringLiteral("オペレータコードを入力します。"));
  codeLabel->setBuddy(code_);
  auto* passwordLabel = new QLabel(QStringLiteral("パスワード:"), account);
  passwordLabel->setGeometry(16, 48, 90, 22);
  password_ = new QLineEdit(account);
  password_->setObjectName(QStringLiteral("PasswordEdit"));
  password_->setGeometry(110, 48, 180, 22);
  password_->setMaxLength(16);
  password_->setEchoMode(QLineEdit::Password);
  password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  password_->setToolTip(QStringLiteral("パスワードを入力します。"));
  // Nothing typed here may reach an input method's history or the clipboard.
  password_->setAttribute(Qt::WA_InputMethodEnabled, false);
  password_->setContextMenuPolicy(Qt::NoContextMenu);
  // Sends the field's key presses through eventFilter() first, which gives Enter a different
  // meaning there.
  password_->installEventFilter(this);
  passwordLabel->setBuddy(password_);
  auto* groupLabel = new QLabel(QStringLiteral("グループ:"), account);
  groupLabel->setObjectName(QStringLiteral("GroupLabel"));
  groupLabel->setVisible(false);
  group_ = new QLineEdit(account);
  group_->setObjectName(QStringLiteral("GroupEdit"));
  group_->setVisible(false);

  auto* kind = new QGroupBox(this);
  kind->setObjectName(QStringLiteral("KindGroup"));
  kind->setGeometry(12, 158, 354, 86);
  standAlone_ = new QRadioButton(QStringLiteral("スタンドアロン"), kind);
  standAlone_->setObjectName(QStringLiteral("StandAloneRadio"));
  standAlone_->setGeometry(16, 14, 200, 22);
  standAlone_->setToolTip(QStringLiteral("このコンピュータで管理しているデータを処理します。"));
  client_ = new QRadioButton(QStringLiteral("クライアント(C/S)"), kind);
  client_->setObjectName(QStringLiteral("ClientRadio"));
  client_->setGeometry(16, 48, 200, 22);
  client_->setToolTip(
      QStringLiteral("ネットワークに接続して、サーバーで管理しているデータを処理します。"));
  server_ = new QPushButton(QStringLiteral("サーバー設定"), kind);
  server_->setObjectName(QStringLiteral("ServerButton"));
  server_->setGeometry(228, 46, 112, 26);
  server_->setToolTip(QStringLiteral("データサーバーの情報を設定します。"));
  // Keeps Enter on the OK button, which is the dialog's default, even when the focus is here.
  server_->setAutoDefault(false);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKBtn"));
  ok_->setGeometry(188, 260, 85, 27);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
  cancel_->setObjectName(QStringLiteral("CancelBtn"));
  cancel_->setGeometry(281, 260, 85, 27);
  cancel_->setAutoDefault(false);

  settings_ = new TAppIniCreateBox(this);

  (PreferredConnectionKind() == kConnectServer ? client_ : standAlone_)->setChecked(true);
  // Connected after the initial choice is checked, so building the dialog does not write the
  // connection mode. Switching toggles both radio buttons and runs kindChosen() twice; it derives
  // everything from client_, so the second run changes nothing.
  connect(standAlone_, &QRadioButton::toggled, this, &TLogonBox::kindChosen);
  connect(client_, &QRadioButton::toggled, this, &TLogonBox::kindChosen);
  connect(server_, &QPushButton::clicked, settings_, &TAppIniCreateBox::exec);
  connect(ok_, &QPushButton::clicked, this, &TLogonBox::okClicked);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(code_, password_);
  setTabOrder(password_, standAlone_);
  setTabOrder(standAlone_, client_);
  setTabOrder(client_, server_);
  setTabOrder(server_, ok_);
  setTabOrder(ok_, cancel_);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    move(s.x() + (s.width() - kWidth) / 2, s.y() + (s.height() - kHeight) / 2);
  }
  ready_ = true;
}

// Empties the field when the dialog goes away without a logon attempt, for example after a cancel
// with a password typed.
TLogonBox::~TLogonBox() { password_->clear(); }

void TLogonBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // kindChosen() has not run for the initial choice, so the button's state is set here each time
  // the dialog is shown.
  server_->setEnabled(client_->isChecked());
  code_->setFocus();
}

bool TLogonBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == password_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Enter on the main keys or the keypad only moves the focus to OK; a further key press is
    // needed to log in. Returning true consumes the event, otherwise the dialog would press its
    // default button at once.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ok_->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TLogonBox::kindChosen() {
  // The choice takes effect at once, also when the dialog is then cancelled.
  systemDef().connectMode = client_->isChecked() ? 1 : 0;
  server_->setEnabled(client_->isChecked());
}

// Takes the password out of the field, runs the attempt, then handles cancellation before looking
// at the step, since a cancelled attempt may have left it unset.
void TLogonBox::okClicked() {
  TLogonRequest request;
  request.kind = client_->isChecked() ? kConnectServer : kConnectLocal;
  request.codeText = code_->text();
  // Our own copy for the logon; once the field lets go of its text, the buffer it held is
  // ours alone and is wiped too.
  QString held = password_->text();
  // Building from pointer and length allocates a new buffer. A plain copy would share the data of
  // held, and the two could not be treated separately.
  QString password(held.constData(), held.size());
  password_->clear();
  WipeSecret(held);
  // The attach and the logon procedure run off this thread: the window paints, and キャンセル
  // or Esc end a wait for a server that does not answer.
  TLogonStep step;
  bool cancelled = false;
  {
    // The inner scope destroys the progress window before a message is shown or the dialog closes.
    TxAnimeProgressDialog progress;
    progress.setCaption(QStringLiteral("接続中"));
    progress.setInfoLabel(QStringLiteral("データベースに接続中です…"));
    progress.setAviFile(platform::programFolder() / "progress.avi");
    progress.setCancelBtnShow(true);
    try {
      // The lambda writes to step and reads request and password by reference, so these locals
      // must outlive the run; step is read only after RunWork() has returned.
      progress.RunWork(this, [&] { step = TLogon().Attempt(request, password); });
    } catch (const platform::StopRequested& stop) {
      // One exception type carries two cases: a cancel by the user keeps the dialog open with a
      // message, anything else closes it without one.
      if (!stop.cancelledByUser()) {
        // A stop signal: the wizard closes; nothing of the logon was kept.
        reject();
        return;
      }
      cancelled = true;
    }
  }
  if (cancelled) {
    showMessage(LogonCancelledMessage(systemDef().connectMode, systemDef().hostName),
                PromptIcon::Information);
    // The code is kept and the password field is already empty, so typing can start again right
    // here.
    password_->setFocus();
    return;
  }
  // Both LoggedOn and Failed end the dialog, and the caller tells them apart by Accepted or
  // Rejected. Only StayOpen goes on to place the focus for another try.
  switch (step.outcome) {
    case TLogonOutcome::LoggedOn:
      accept();
      return;
    case TLogonOutcome::Failed:
      reject();
      return;
    case TLogonOutcome::StayOpen:
      break;
  }
  if (step.focus == TLogonFocus::Code) {
    code_->setFocus();
    // Selecting the old code lets the next key press replace it; the password field needs no
    // selection because it was cleared above.
    code_->selectAll();
  } else {
    password_->setFocus();
  }
}
