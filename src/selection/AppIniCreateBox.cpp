/*
 * Builds the data server settings dialog with fixed geometry and moves values between its fields
 * and the settings functions. exec() makes sure a settings file exists, loads the fields from it
 * and only then shows the window. From there the connection test tries what is typed without
 * calling the save function, while OK saves and closes the dialog only if no error message comes
 * back. Account and password travel through two hidden fields, so both paths pass them on
 * unchanged by the user.
 */
#include "selection/AppIniCreateBox.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>

#include "database/Environment.h"
#include "platform/UserPrompt.h"
#include "selection/logic/LogonSettings.h"

namespace {
constexpr int kWidth = 506;
constexpr int kHeight = 233;
}  // namespace

TAppIniCreateBox::TAppIniCreateBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AppIniCreateBox"));
  setWindowTitle(QStringLiteral("データサーバーの設定"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);

  auto* header = new QLabel(this);
  header->setObjectName(QStringLiteral("HeaderLabel"));
  header->setText(
      QStringLiteral("データサーバーを利用するための設定をおこないます。\n"
                     "データサーバーの情報を入力して下さい。"));
  header->setGeometry(16, 10, 470, 36);

  auto* box = new QGroupBox(QStringLiteral("データサーバー"), this);
  box->setObjectName(QStringLiteral("ServerGroup"));
  box->setGeometry(12, 56, 482, 120);

  auto* hostLabel = new QLabel(QStringLiteral("コンピュータ名:"), box);
  hostLabel->setGeometry(14, 28, 100, 22);
  host_ = new QLineEdit(box);
  host_->setObjectName(QStringLiteral("HostEdit"));
  host_->setGeometry(118, 28, 260, 22);
  host_->setToolTip(QStringLiteral(
      "接続先のコンピューター名またはIPアドレスを入力して下さい。"
      "ポート番号を指定するときは「コンピュータ名/ポート番号」（例: server/3051）と入力します。"));
  hostLabel->setBuddy(host_);
  auto* hostHint = new QLabel(
      QStringLiteral("ポート番号を指定するときは「コンピュータ名/ポート番号」（例: server/3051）"),
      box);
  hostHint->setObjectName(QStringLiteral("HostHintLabel"));
  hostHint->setGeometry(118, 52, 350, 18);
  QFont small = hostHint->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  hostHint->setFont(small);
  browse_ = new QPushButton(QStringLiteral("参照"), box);
  browse_->setObjectName(QStringLiteral("BrowseButton"));
  browse_->setGeometry(388, 27, 80, 24);
  browse_->setToolTip(QStringLiteral("ネットワークに接続されているコンピュータを表示します。"));
  // Without this, Qt would let the button take over the Enter key when focused, as it does for
  // auto-default buttons in a dialog; OK stays the default here and for the other buttons.
  browse_->setAutoDefault(false);

  auto* pathLabel = new QLabel(QStringLiteral("データの場所:"), box);
  pathLabel->setGeometry(14, 80, 100, 22);
  path_ = new QLineEdit(box);
  path_->setObjectName(QStringLiteral("PathEdit"));
  path_->setGeometry(118, 80, 350, 22);
  path_->setToolTip(QStringLiteral("データパス名を入力して下さい。"));
  pathLabel->setBuddy(path_);

  // The database account is kept with the section but not offered for editing.
  user_ = new QLineEdit(box);
  // loadFields() fills this field and the password field, and both click handlers read them back.
  // Dropping them would hand an empty account to the save.
  user_->setObjectName(QStringLiteral("UserEdit"));
  user_->setVisible(false);
  user_->setEnabled(false);
  password_ = new QLineEdit(box);
  password_->setObjectName(QStringLiteral("DbPasswordEdit"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setVisible(false);
  password_->setEnabled(false);

  test_ = new QPushButton(QStringLiteral("接続テスト"), this);
  test_->setObjectName(QStringLiteral("ConnectTestBtn"));
  test_->setGeometry(12, 194, 110, 27);
  test_->setToolTip(QStringLiteral("入力した内容でデータサーバーに接続できるか確かめます。"));
  test_->setAutoDefault(false);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKBtn"));
  ok_->setGeometry(316, 194, 85, 27);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
  cancel_->setObjectName(QStringLiteral("CancelBtn"));
  cancel_->setGeometry(409, 194, 85, 27);
  cancel_->setAutoDefault(false);

  connect(browse_, &QPushButton::clicked, this, &TAppIniCreateBox::browseClicked);
  connect(ok_, &QPushButton::clicked, this, &TAppIniCreateBox::okClicked);
  connect(test_, &QPushButton::clicked, this, &TAppIniCreateBox::testClicked);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(host_, browse_);
  setTabOrder(browse_, path_);
  setTabOrder(path_, test_);
  setTabOrder(test_, ok_);
  setTabOrder(ok_, cancel_);
}

// The order matters: the default file is written before loadFields() reads the settings, and the
// fields are filled before the modal loop starts. Returns Rejected without showing the window when
// there is neither a settings file nor a data folder.
int TAppIniCreateBox::exec() {
  const std::filesystem::path file = environment().productSettingsFile;
  std::error_code ec;
  // The error_code overload does not throw on a file system error; it returns false, so a file
  // that cannot be examined is handled like a missing one.
  if (!std::filesystem::exists(file, ec)) {
    if (environment().dataDir.empty()) {
      showMessage(QStringLiteral("アプリケーションの初期化に失敗しました。\r%1を終了します。\r"
                                 "データフォルダの取得に失敗しました。")
                      .arg(systemDef().appNameForMessages),
                  PromptIcon::Error);
      return QDialog::Rejected;
    }
    WriteDefaultSettingsFile();
  }
  loadFields();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    // Centres within the area left free by task bars, adding its origin because that area need not
    // start at 0,0. With 1920 x 1040 free at the origin, the window goes to x = (1920 - 506) / 2 =
    // 707 and y = (1040 - 233) / 2 = 403.
    move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
  }
  host_->setFocus();
  return QDialog::exec();
}

void TAppIniCreateBox::loadFields() {
  TServerSettingsInput shown = ServerSettingsShown();
  host_->setText(shown.hostName);
  path_->setText(shown.sysDir);
  user_->setText(shown.user);
  password_->setText(shown.password);
}

void TAppIniCreateBox::browseClicked() {
  // There is no browse-for-computer service on this platform: the name is typed.
  showMessage(QStringLiteral("ネットワーク上のコンピュータを一覧できませんでした。\r"
                             "サーバーのコンピュータ名またはIPアドレスを入力して下さい。"),
              PromptIcon::Information);
  host_->setFocus();
}

void TAppIniCreateBox::testClicked() {
  TServerSettingsInput in;
  // The test is for a server connection whatever the current mode is; okClicked() passes the
  // current connection mode instead.
  in.mode = kConnectServer;
  in.hostName = host_->text();
  in.sysDir = path_->text();
  in.user = user_->text();
  in.password = password_->text();
  // The attach may take up to the connect timeout: the window keeps answering meanwhile,
  // and its buttons wait for the answer.
  setEnabled(false);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // launch::async forces a separate thread; the default policy could defer the work until get()
  // and block the window. The input is captured by value, so the worker reads no widgets.
  std::future<TConnectionTestResult> pending =
      std::async(std::launch::async, [in] { return TestServerConnection(in); });
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    // A zero wait only asks whether the result is there. Checked every 50 ms, it ends the local
    // loop once the worker is done, so the get() below normally returns at once.
    if (pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
  });
  poll.start(50);
  loop.exec();
  const TConnectionTestResult r = pending.get();
  // Override cursors form a stack, so this undoes exactly the one set above. Cursor and window are
  // restored before the message appears, which then shows in a usable state.
  QGuiApplication::restoreOverrideCursor();
  setEnabled(true);
  lastTest_ = r.message;
  showMessage(r.message, r.ok ? PromptIcon::Information : PromptIcon::Error);
  // Disabling the window took the keyboard focus away from its controls; this gives it back to the
  // button that was pressed.
  test_->setFocus();
}

void TAppIniCreateBox::okClicked() {
  TServerSettingsInput in;
  in.mode = systemDef().connectMode;
  in.hostName = host_->text();
  in.sysDir = path_->text();
  in.user = user_->text();
  in.password = password_->text();
  const TServerSettingsResult r = SaveServerSettings(in);
  // An empty message means the settings were saved. Otherwise the dialog stays open with the typed
  // values and the focus goes to the field the result names, the host unless it is the path.
  if (r.message.isEmpty()) {
    accept();
    return;
  }
  showMessage(r.message, PromptIcon::Error);
  if (r.focus == TServerSettingsResult::Path)
    path_->setFocus();
  else
    host_->setFocus();
}
