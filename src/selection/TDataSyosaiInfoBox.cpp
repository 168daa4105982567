/*
 * Shows what is known about one data list row and takes in the operator's edits to its name,
 * update lock and status. The constructor reads the folder's information file into info_ and
 * builds the widgets from it and from row_; accept() checks the input and copies it into the
 * result fields for the caller. A rebuild starts in rebuild(), runs on a worker thread and ends in
 * rebuildFinished(), which the thread's finished signal triggers. rebuild_ serves as the running
 * flag between them: while it is set, a second rebuild, reject() and the window's close button are
 * turned away.
 */
#include "selection/TDataSyosaiInfoBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/TxAnimeProgressDialog.h"
#include "database/AccInf.h"
#include "database/BackupRestore.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

// Adds up whole characters and stops at the first that would pass the limit, so the result is a
// prefix and no two-byte character is split. With maxBytes 5 and three full-width characters, two
// are kept (4 bytes), since the third would make 6. A shorter character further on is not pulled
// forward to fill the gap.
QString CutToCp932Bytes(const QString& text, int maxBytes) {
  QString out;
  int bytes = 0;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is one character (and never CP932: it costs what a '?' would).
    const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, len);
    const std::optional<std::string> enc = cp932::tryEncode(ch);
    const int size = enc ? static_cast<int>(enc->size()) : 2;
    if (bytes + size > maxBytes) break;
    bytes += size;
    out += ch;
    i += len;
  }
  return out;
}

namespace {
// Bytes that are not valid CP932 give an empty string, so one bad field shows blank and the dialog
// still opens.
QString decoded(const std::string& s) { return cp932::tryDecode(s).value_or(QString()); }

// An unknown kind leaves the field blank instead of refusing the whole detail.
QString dataKindText(int dataType) {
  return dataType >= 1 && dataType <= 3 ? DataTypeName(dataType) : QString();
}
}  // namespace

// The information file is read before any widget is made, because the labels, the clear box and
// the rebuild button depend on the result. A failed read does not stop the dialog: the name and
// the lock come from the row and stay editable.
TDataSyosaiInfoBox::TDataSyosaiInfoBox(const TDataListRec& row, bool clientMode, QWidget* parent)
    : QDialog(parent), row_(row), clientMode_(clientMode) {
  setObjectName(QStringLiteral("TDataSyosaiInfoBox"));
  setWindowTitle(QStringLiteral("データの詳細情報"));
  const fs::path folder = row.LocalPath;
  bool read = false;
  {
    // With an error code is_regular_file returns false for a path that cannot be reached, where
    // the other overload would throw out of the constructor.
    std::error_code ec;
    const bool local = TDM::IsLocal(systemDef().connectMode, systemDef().hostName);
    const fs::path file = folder / environment().appInfo.dataFile.toStdString();
    // In client mode with a remote host the folder is a path on the server, so this machine's file
    // system cannot answer and the server is asked instead.
    const bool exists = !clientMode || local
                            ? fs::is_regular_file(file, ec)
                            : DM().ServerFileOperation(QStringLiteral("FEXIST"), file);
    if (exists) {
      TDataInfomation info;
      info.ConnectMode = systemDef().connectMode;
      // Any exception during the read is treated like a missing file: read stays false, which
      // disables the rebuild and hides the clear box.
      try {
        read = info.ReadIniFile(systemDef().hostName, folder, info_);
      } catch (...) {
        read = false;
      }
    }
  }
  if (!read) info_.Status = kDataStatusNone;
  read_ = read;

  auto* top = new QVBoxLayout(this);
  auto* manage = new QGroupBox(QStringLiteral("管理情報"), this);
  auto* mf = new QFormLayout(manage);
  auto* folderLabel = new QLabel(QFile::decodeName(folder.c_str()).toUpper(), manage);
  folderLabel->setObjectName(QStringLiteral("Folder"));
  mf->addRow(QStringLiteral("データフォルダ:"), folderLabel);
  auto* status = new QLabel(DataStatusText(info_.Status), manage);
  status->setObjectName(QStringLiteral("Status"));
  mf->addRow(QStringLiteral("データの状態:"), status);
  clear_ = new QCheckBox(QStringLiteral("データの状態をクリアする"), manage);
  clear_->setObjectName(QStringLiteral("ClearStatus"));
  {
    QPalette pal = clear_->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    clear_->setPalette(pal);
  }
  const bool allowed = DataStatusAllowsChoice(info_.Status, clientMode);
  // The clear box needs three things at once: the file was read, the status blocks the choice of
  // the data, and the operator is entitled. Job level 9 or more, a nonzero allDataSetting or being
  // the operator recorded in the data set each suffice for the last. With level 5, setting 0 and
  // another operator's code in the file, the box stays hidden.
  const bool mayClear = systemDef().jobLevel >= 9 || operatorSettings().allDataSetting != 0 ||
                        info_.OpCode == systemDef().operatorCode();
  clear_->setVisible(read && !allowed && mayClear);
  mf->addRow(QString(), clear_);
  lock_ = new QCheckBox(QStringLiteral("禁止する"), manage);
  lock_->setObjectName(QStringLiteral("UpdateLock"));
  lock_->setChecked(row.UPDATE_LOCK == 1);
  mf->addRow(QStringLiteral("データの更新:"), lock_);
  // The note says that every operator may choose every data set; with the choice restricted
  // per operator it would tell the opposite of what the logon enforces.
  if (operatorSettings().allDataSetting == 1) {
    auto* note =
        new QLabel(QStringLiteral("現在、オペレータ毎のデータ選択は制限されていません。"), manage);
    note->setObjectName(QStringLiteral("NoRestriction"));
    QFont f = note->font();
    f.setBold(true);
    note->setFont(f);
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    note->setPalette(pal);
    mf->addRow(note);
  }
  top->addWidget(manage);

  auto* basic = new QGroupBox(QStringLiteral("基本情報"), this);
  auto* bf = new QFormLayout(basic);
  bf->addRow(QStringLiteral("コード:"), new QLabel(decoded(info_.Code), basic));
  bf->addRow(QStringLiteral("データ区分:"), new QLabel(dataKindText(info_.DataKbn), basic));
  bf->addRow(QStringLiteral("会社名:"), new QLabel(decoded(info_.Shougou), basic));
  bf->addRow(QStringLiteral("フリガナ:"), new QLabel(decoded(info_.Kana), basic));
  name_ = new QLineEdit(decoded(row.ENTTEXT), basic);
  name_->setObjectName(QStringLiteral("ListName"));
  // The name is stored as CP932 in the data list and the data set: at most 40 bytes, so 20
  // full-width or 40 half-width characters.
  name_->setMaxLength(kListNameBytes);
  // setMaxLength counts UTF-16 units, so 40 full-width characters (80 bytes) would pass it; this
  // handler cuts them to 20. setText() emits textChanged again, but the nested call finds the text
  // already short enough and returns, which ends the recursion.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QString cut = CutToCp932Bytes(text, kListNameBytes);
    if (cut == text) return;
    // setText() moves the cursor to the end, so its place is remembered first, limited to the
    // shortened length. Typing in the middle of a full field then pushes characters off the end
    // without moving the cursor away.
    const int cursor = std::min(name_->cursorPosition(), static_cast<int>(cut.size()));
    name_->setText(cut);
    name_->setCursorPosition(cursor);
  });
  bf->addRow(QStringLiteral("データリスト名:"), name_);
  bf->addRow(QStringLiteral("会計年度:"),
             new QLabel(QStringLiteral("%1期").arg(info_.Nendo), basic));
  bf->addRow(QStringLiteral("会計期間:"),
             new QLabel(QStringLiteral("%1 ～ %2")
                            .arg(QString::fromLatin1(info_.Kishu.c_str()),
                                 QString::fromLatin1(info_.Kimatu.c_str())),
                        basic));
  bf->addRow(QStringLiteral("担当者コード:"), new QLabel(QString::number(info_.Tanto), basic));
  // Values other than 1 and 2 keep this default text. Bumon 1 with BumonCnt 3 reads "損益のみに3部門設定".
  QString bumon = QStringLiteral("設定なし");
  if (info_.Bumon == 1) bumon = QStringLiteral("損益のみに%1部門設定").arg(info_.BumonCnt);
  if (info_.Bumon == 2) bumon = QStringLiteral("全科目に%1部門設定").arg(info_.BumonCnt);
  bf->addRow(QStringLiteral("部門管理:"), new QLabel(bumon, basic));
  bf->addRow(QStringLiteral("本支店管理:"),
             new QLabel(info_.Siten != 0 ? QStringLiteral("%1支店設定").arg(info_.SitenCnt)
                                         : QStringLiteral("設定なし"),
                        basic));
  // The dash tells a file that could not be read from a data set that really has 0 entries.
  bf->addRow(
      QStringLiteral("仕訳件数:"),
      new QLabel(read ? QStringLiteral("%1件").arg(info_.Siwake) : QStringLiteral("-件"), basic));
  top->addWidget(basic);

  auto* buttons = new QHBoxLayout;
  rebuildButton_ = new QPushButton(QStringLiteral("F7:再構築"), this);
  rebuildButton_->setObjectName(QStringLiteral("RebuildButton"));
  // Push buttons in a dialog are auto-default, and a focused one would take the Enter key.
  // Switched off here, so that Enter does not start a rebuild.
  rebuildButton_->setAutoDefault(false);
  rebuildButton_->setEnabled(read);
  buttons->addWidget(rebuildButton_);
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OkButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  // accept() and reject() are virtual, so these connections reach this class's overrides even
  // though they name QDialog's functions.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(rebuildButton_, &QPushButton::clicked, this, &TDataSyosaiInfoBox::rebuild);
  auto* f7 = new QShortcut(QKeySequence(Qt::Key_F7), this);
  // The shortcut works independently of the button, so the button's enabled state has to be tested
  // here.
  connect(f7, &QShortcut::activated, this, [this] {
    if (rebuildButton_->isEnabled()) rebuild();
  });
}

// Members are destroyed in reverse order of declaration, which would take progress_ before
// rebuild_. The explicit reset ends the worker first, while the object its callback posts to is
// still whole.
TDataSyosaiInfoBox::~TDataSyosaiInfoBox() {
  rebuild_.reset();  // waits for the worker: it must not outlive the dialog's callbacks
}

void TDataSyosaiInfoBox::reject() {
  if (rebuild_) return;  // closing now would leave the rebuild without its result
  QDialog::reject();
}

void TDataSyosaiInfoBox::closeEvent(QCloseEvent* event) {
  if (rebuild_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// The order is: check for other users, ask, release the own connection, start the worker. The
// function returns while the worker runs; the result is handled in rebuildFinished(). As a public
// slot it can be called without the button, hence the test of read_ here too.
void TDataSyosaiInfoBox::rebuild() {
  if (rebuild_ || !read_) return;
  const fs::path folder = row_.LocalPath;
  const QString host = systemDef().hostName;
  const int mode = systemDef().connectMode;
  TDM& dm = DM();
  const QString dataFile = environment().appInfo.dataFile;
  // Locally the file's lock tells without attaching: an attachment writes to the file.
  TInUseAnswer inUse;
  if (TDM::IsLocal(mode, host))
    inUse.inUse = backuprestore::databaseFileInUse(folder / dataFile.toStdString());
  else
    inUse = dm.AccDatInUse(1, host, false, folder);
  // A "not in use" counts only when the answer is complete. An "in use" counts even from a partial
  // view and is handled by the next test.
  if (!inUse.inUse && !inUse.complete) {
    // The rebuild replaces the file: a client of another account that this one cannot see
    // would lose its work.
    showMessage(
        QStringLiteral("データベースのアカウントでは他のユーザーの接続状況を確認できないため、"
                       "データの再構築は行えません。\r"
                       "サーバーの管理者またはデータの所有者のアカウントで実行して下さい。"),
        PromptIcon::Warning);
    return;
  }
  if (inUse.inUse) {
    showMessage(
        QStringLiteral("現在、他のユーザーがデータに接続中です。"
                       "他のユーザーがデータに接続している間はデータの再構築は行えません。"),
        PromptIcon::Warning);
    return;
  }
  // Asked before anything is disconnected, so a No leaves the connections as they were.
  if (showMessage(QStringLiteral(
                      "データの再構築を行いますか？\r\r"
                      "注意１）データサイズによりデータ再構築に時間がかかる場合があります。"
                      "再構築中にコンピュータの電源は切らないで下さい。\r"
                      "注意２）破損データの場合はデータ再構築が適正に行われない場合があります。"),
                  PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
    return;

  // This program's own attachment to the data set would hold the old file through the swap.
  const std::string ownName = TDM::DatabasePath(mode, host, folder, dataFile);
  // Only a connection to this very data set is released, with the names compared without regard to
  // case. The flag tells rebuildFinished() to connect again; a connection to another data set is
  // left alone.
  reconnectDat_ = dm.IBDatabaseDAT.connected() &&
                  QString::fromStdString(dm.IBDatabaseDAT.databaseName())
                          .compare(QString::fromStdString(ownName), Qt::CaseInsensitive) == 0;
  if (reconnectDat_) {
    try {
      dm.IBDatabaseDAT.disconnect();
    } catch (const std::exception&) {
      // The handle is released all the same.
    }
  }

  backuprestore::RebuildRequest req;
  req.operation = 3;
  req.host = host;
  req.connectMode = mode;
  req.login = {systemDef().dbUser.toStdString(), systemDef().dbPassword.toStdString(),
               systemDef().connectTimeout};
  req.source = folder / dataFile.toStdString();
  req.systemDatabase =
      TDM::DatabasePath(mode, host, systemDef().sysDir, environment().appInfo.dataDefFile);
  // The request is moved into the thread object, so all of its fields must be filled before this
  // point and req must not be read after it.
  rebuild_ = std::make_unique<backuprestore::TBackupRestoreThread>(std::move(req));
  progress_ = std::make_unique<TxAnimeProgressDialog>();
  progress_->setCaption(QStringLiteral("再構築中"));
  progress_->setCommonAVI(aviCopyFiles);
  progress_->setInfoLabel(QStringLiteral("再構築中、しばらくお待ちください…"));
  progress_->setCancelBtnShow(false);
  // The update is queued to the dialog's thread, because widgets may be touched only there. step
  // is captured by value since the call returns before the label is set, and progress_ is tested
  // when the update runs, as it may be gone by then.
  rebuild_->setProgress([this](const QString& step) {
    QMetaObject::invokeMethod(
        this,
        [this, step] {
          if (progress_)
            progress_->setInfoLabel(
                QStringLiteral("再構築中、しばらくお待ちください…（%1）").arg(step));
        },
        Qt::QueuedConnection);
  });
  // Connected before start(), so that even a rebuild that ends at once is reported. The queued
  // connection brings the handler to the dialog's thread.
  connect(rebuild_.get(), &QThread::finished, this, &TDataSyosaiInfoBox::rebuildFinished,
          Qt::QueuedConnection);
  progress_->Show(this);
  rebuild_->start();
}

// Takes the outcome, destroys the thread object, closes the progress window, reconnects and only
// then shows a message. Resetting rebuild_ is what allows the dialog to be closed again.
void TDataSyosaiInfoBox::rebuildFinished() {
  if (!rebuild_) return;
  // finished is emitted from the thread while it is still winding down; wait() makes sure it has
  // ended. The outcome is copied because the reset destroys the object that held it.
  rebuild_->wait();
  const backuprestore::RebuildOutcome out = rebuild_->outcome();
  rebuild_.reset();
  if (progress_) progress_->Close();
  progress_.reset();
  // Done after a failure as well, since rebuild() released the connection in either case.
  if (reconnectDat_) {
    reconnectDat_ = false;
    try {
      DM().IBDatabaseDAT.connect();
    } catch (const std::exception&) {
      // The next use of the company database reports it.
    }
  }
  if (out.ok) {
    repaired_ = true;
    showMessage(QStringLiteral("データの再構築は適正に行われました。"), PromptIcon::Information);
    return;
  }
  // A failure with no stage recorded is worded like a failed backup: both mean that the work on
  // the new file had not begun.
  const bool before = out.failedAt == backuprestore::RebuildStage::None ||
                      out.failedAt == backuprestore::RebuildStage::Backup;
  QString text = before
                     ? QStringLiteral("データ再構築の前処理（会計データのコピー）に失敗しました。")
                     : QStringLiteral("データ再構築の処理に失敗しました。");
  // If the original is no longer in place, the message names the file it was moved to, so that the
  // user can find the old data.
  if (out.originalKept)
    text += QStringLiteral("\r元のデータは変更されていません。");
  else
    text += QStringLiteral("\r元のデータは次のファイルに退避されています。\r%1")
                .arg(QFile::decodeName(out.setAside.c_str()));
  ShowErrorDetail(text, out.error, PromptIcon::Error);
}

// Every check comes before the first result field is set, so a return from here leaves the dialog
// open and the results untouched.
void TDataSyosaiInfoBox::accept() {
  QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    if (showMessage(QStringLiteral("データリスト名が入力されていません。会社名を設定しますか？"),
                    PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
      return;
    name = decoded(info_.Shougou);
  }
  const std::optional<std::string> bytes = cp932::tryEncode(name);
  if (!bytes) {
    showMessage(QStringLiteral("データリスト名に使用できない文字が含まれています。"),
                PromptIcon::Warning);
    return;
  }
  // The encoded bytes are compared with the stored ones after trimming, so a stored name with a
  // trailing space counts as changed even if the user did not touch it.
  nameChanged_ = *bytes != row_.ENTTEXT;
  newName_ = *bytes;
  updateLock_ = lock_->isChecked() ? 1 : 0;
  // Must be read before QDialog::accept(), which hides the dialog: isVisible() is false for every
  // child of a hidden window. The visibility test also drops a box the operator was not entitled
  // to see.
  clearStatus_ = clear_->isVisible() && clear_->isChecked();
  QDialog::accept();
}
