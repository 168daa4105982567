/*
 * Lets the user pick one shared data folder from the drives that offer the share. fillDrives()
 * finds the drives, driveChosen() loads the list of the selected one into ctl_, showList() hands
 * its rows to the grid, and Choose() checks the current row and closes the dialog with the result.
 * shareRoot_ follows the selected drive and is empty when none was found, which turns rebuild()
 * and Refresh() into no-ops. The entries of driveList_ and drives_ share their indexes, so the two
 * must be filled together.
 */
#include "selection/TServerSentakuBox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <iterator>
#include <system_error>

#include "controls/TMessageBox.h"
#include "controls/TxAnimeProgressDialog.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// The hint travels with the widget as a dynamic property; setHint() reads it back when the widget
// gets the focus.
void setHintText(QWidget* w, const QString& hint) { w->setProperty("longHint", hint); }

const QString kDriveHint = QStringLiteral(
    "ﾘｽﾄからﾃﾞｰﾀを管理しているﾄﾞﾗｲﾌﾞを選択します。\r\nﾏｲｺﾝﾋﾟｭｰﾀに表示されるﾄﾞﾗｲﾌﾞの中からﾄﾞﾗｲﾌﾞ直"
    "下に“tolvanezaimu”ﾌｫﾙﾀﾞのあるﾄﾞﾗｲﾌﾞのみを表示しています。");

// An empty first path matches nothing. The comparison works on the text alone, without touching
// the disk or resolving links: "/mnt/a/../Share" and "/mnt/share" are the same folder here.
bool sameFolder(const fs::path& a, const fs::path& b) {
  return !a.empty() && QString::compare(q(a.lexically_normal()), q(b.lexically_normal()),
                                        Qt::CaseInsensitive) == 0;
}

}  // namespace

TServerSentakuBox::TServerSentakuBox(const fs::path& lastShareRoot, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TServerSentakuBox"));
  setWindowTitle(QStringLiteral("共有データの選択"));
  setFixedSize(992, 564);
  ctl_ = std::make_unique<TDataSentakuListCtl>();
  ctl_->ConnectMode = systemDef().connectMode;
  ctl_->ListKind = 1;

  auto* driveLabel = new QLabel(QStringLiteral("共有ドライブ:"), this);
  driveLabel->setGeometry(15, 14, 90, 22);
  driveList_ = new QComboBox(this);
  driveList_->setObjectName(QStringLiteral("DriveList"));
  driveList_->setGeometry(105, 12, 360, 26);
  setHintText(driveList_, kDriveHint);
  map_ = new QPushButton(QStringLiteral("共有割当"), this);
  map_->setObjectName(QStringLiteral("ButtonMap"));
  map_->setGeometry(814, 10, 80, 30);
  setHintText(map_, QStringLiteral("ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞの割り当てを行います。"));
  refresh_ = new QPushButton(QStringLiteral("更新"), this);
  refresh_->setObjectName(QStringLiteral("ButtonRefresh"));
  refresh_->setGeometry(896, 10, 80, 30);
  setHintText(refresh_, QStringLiteral("共有ﾄﾞﾗｲﾌﾞのﾌｫﾙﾀﾞからﾃﾞｰﾀﾘｽﾄを作成しなおします。"));

  model_ = new TDataSentakuModel(this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setGeometry(15, 50, 961, 368);
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->setWordWrap(false);
  // Widths exist only for the leading, shown columns; the loop runs to the end of that table and
  // not to the model's column count.
  for (int c = 0; c < static_cast<int>(std::size(TDataSentakuModel::kShownWidths)); ++c)
    grid_->setColumnWidth(c, TDataSentakuModel::kShownWidths[c]);
  grid_->setColumnHidden(TDataSentakuModel::colKey, true);
  for (int c = TDataSentakuModel::colLock; c < TDataSentakuModel::kColumnCount; ++c)
    grid_->setColumnHidden(c, true);
  grid_->installEventFilter(this);
  setHintText(grid_, QStringLiteral("［ENTER］又はﾀﾞﾌﾞﾙｸﾘｯｸ又は［F12］で共有ﾃﾞｰﾀを選択します。"
                                    "\r\n分散ﾃﾞｰﾀの行は選択できません。"));

  hintArea_ = new QPlainTextEdit(this);
  hintArea_->setObjectName(QStringLiteral("HintArea"));
  hintArea_->setReadOnly(true);
  hintArea_->setFocusPolicy(Qt::NoFocus);
  hintArea_->setGeometry(15, 426, 961, 82);
  hintArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPushButton* esc = keyButton("KeyEsc", QStringLiteral("ESC:ｷｬﾝｾﾙ"), 15);
  QPushButton* f1 = keyButton("KeyF1", QStringLiteral("F1:ヘルプ"), 103);
  QPushButton* f8 = keyButton("KeyF8", QStringLiteral("F8:印刷"), 719);
  // Help and printing are the product's; this program has neither.
  f1->setEnabled(false);
  f8->setEnabled(false);
  keyF12_ = keyButton("KeyF12", QStringLiteral("F12:選択"), 888);

  connect(esc, &QPushButton::clicked, this, &QDialog::reject);
  connect(keyF12_, &QPushButton::clicked, this, [this] { Choose(); });
  connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(map_, &QPushButton::clicked, this, [this] { mapDrive(); });
  connect(grid_, &QTableView::doubleClicked, this, [this] { Choose(); });
  connect(driveList_, &QComboBox::activated, this, &TServerSentakuBox::driveChosen);
  // The signal covers the whole application, so focus changes in other windows are filtered out.
  // now is null when the application loses the focus; the last hint then stays. Passing this as
  // context drops the connection with the dialog.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now->window() == this) setHint(now);
  });

  // Comes after all widgets and the list control exist, because it goes through driveChosen() to
  // showList(), which use them. It may even rebuild the list, so the progress window can appear
  // before this dialog does.
  fillDrives(lastShareRoot);
  grid_->setFocus();
  setHint(driveList_);
}

TServerSentakuBox::~TServerSentakuBox() = default;

QPushButton* TServerSentakuBox::keyButton(const char* name, const QString& caption, int x) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, 518, 86, 32);
  // A click on a key button leaves the focus in the grid, so the hint shown does not change
  // either.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// A null widget or one without a hint empties the area.
void TServerSentakuBox::setHint(QWidget* w) {
  QString text = w ? w->property("longHint").toString() : QString();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  hintArea_->setPlainText(text);
}

// Looks the drives up anew on every call and selects the preferred one, or the first if that is no
// longer offered.
void TServerSentakuBox::fillDrives(const fs::path& preferred) {
  drives_ = platform::reachableShareDrives();
  driveList_->clear();
  if (drives_.empty()) {
    // This entry only informs. Choosing it calls driveChosen(0), which returns because drives_ is
    // empty.
    driveList_->addItem(
        QStringLiteral("[%1]が見つかりません").arg(QLatin1String(platform::kShareFolderName)));
    shareRoot_.clear();
    ctl_->ClearList();
    showList();
    return;
  }
  int current = 0;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    driveList_->addItem(drives_[i].displayName());
    if (sameFolder(drives_[i].shareRoot, preferred)) current = static_cast<int>(i);
  }
  // setCurrentIndex() does not emit activated, which is sent only for a choice by the user, so the
  // list has to be loaded by the explicit call below.
  driveList_->setCurrentIndex(current);
  driveChosen(current);
}

void TServerSentakuBox::driveChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) return;
  shareRoot_ = drives_[static_cast<std::size_t>(index)].shareRoot;
  ctl_->ServerExecute(0, shareRoot_, false, 5);
  // The stored list is used unless the operator's setting asks for a refresh each time or nothing
  // is stored. rebuild() ends in showList() itself, so the grid is filled on both branches.
  if (operatorSettings().autoServerListRefresh() || ctl_->Rows().empty())
    rebuild();
  else
    showList();
}

// Shows all rows unfiltered: with 3 rows shown_ becomes 0, 1, 2. The entries are positions in
// ctl_'s list, so this has to run again after every change of that list.
void TServerSentakuBox::showList() {
  shown_.clear();
  for (std::size_t i = 0; i < ctl_->Rows().size(); ++i)
    shown_.push_back(static_cast<std::int32_t>(i));
  model_->setSource(&ctl_->Rows(), shown_, false);
  keyF12_->setEnabled(model_->rowCount() > 0);
  keyF12_->setText(keyF12_->isEnabled() ? QStringLiteral("F12:選択") : QStringLiteral("F12:"));
  // Choose() reads the current index, not the selection, so both are set. Enter or F12 then works
  // at once on the first row.
  if (model_->rowCount() > 0) {
    grid_->setCurrentIndex(model_->index(0, TDataSentakuModel::colCode));
    grid_->selectRow(0);
  }
}

void TServerSentakuBox::rebuild() {
  if (shareRoot_.empty()) return;
  TxAnimeProgressDialog progress;
  progress.setCaption(QStringLiteral("更新中"));
  progress.setInfoLabel(QStringLiteral("データリストの更新中…"));
  progress.setCommonAVI(aviFindFolder);
  progress.setCancelBtnShow(false);
  // The work is handed over as the show callback, so it must be set before Show(). The rows are
  // read by showList() only afterwards.
  progress.setOnShow([&] { ctl_->RebuildServerList(shareRoot_, false, 5); });
  progress.Show(this);
  showList();
}

// Asks because the user started it; the rebuild on a change of drive runs without a question.
void TServerSentakuBox::Refresh() {
  if (shareRoot_.empty()) return;
  if (showMessage(QStringLiteral("データリストの更新をおこないます。\rよろしいですか？"),
                  PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
    return;
  rebuild();
}

void TServerSentakuBox::mapDrive() {
  // Mounting a network file system is the system's work here, not this program's.
  showMessage(
      QStringLiteral("ネットワークドライブの割り当てAPIの呼び出しに失敗しました。\rOSの機能から"
                     "ネットワークドライブの割り当てを行って下さい。"),
      PromptIcon::Information);
  // A copy, because fillDrives() takes a reference and overwrites shareRoot_ on its way. The new
  // search also finds a drive that was mounted while the message was open.
  const fs::path keep = shareRoot_;
  fillDrives(keep);
}

// Runs its checks from the row to the folder to the merged parts, and each failed check returns
// with the dialog still open. The results are set only after the last one.
void TServerSentakuBox::Choose() {
  const QModelIndex index = grid_->currentIndex();
  const TDataListRec* r = index.isValid() ? model_->record(index.row()) : nullptr;
  // Having no current row, a positive ROWNO or a merge child ends the call silently. F12 reaches
  // this point even with an empty grid, since the key does not depend on the button being enabled.
  if (!r || r->ROWNO > 0 || r->GASSAN == kGassanChild) return;
  const fs::path folder = r->pasnamePath();
  TDataInfomationRec info;
  // The error code version turns a lost connection into "does not exist", which leads to the
  // message below instead of an exception.
  const bool exists = [&] {
    std::error_code ec;
    return fs::is_directory(folder, ec);
  }();
  if (exists && fs::exists(TDataInfomation::InfoFilePath(folder)))
    info = TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder));
  // Both conditions are needed: with share status 2, a row that already has a real name can still
  // be chosen. info keeps its defaults if the folder has no information file.
  if (exists && info.ShareStatus == 2 && IsNoDataName(r->ENTTEXT)) {
    showMessage(
        QStringLiteral("この領域は、現在データが作成されている可能性があるため選択できません。"),
        PromptIcon::Information);
    return;
  }
  if (!exists) {
    showMessageWithDetail(
        QStringLiteral("共有サーバーが起動していない、接続が切断されている または "
                       "共有サーバー上のデータ領域が削除された可能性があります。"),
        QStringLiteral("共有サーバーが起動している場合は [更新]ボタンを押しデータ"
                       "リストの再作成を行って下さい。"),
        PromptIcon::Warning);
    return;
  }
  // A merged data set is only as good as its parts, so a single damaged child stops the choice.
  if (r->GASSAN == kGassanMerged || r->GASSAN == kGassanMergedShop) {
    for (const TDataSentakuRec& p : ctl_->Rows()) {
      // record() gives the plain list record without children, so the full entry is looked up by
      // REC.
      if (p.REC != r->REC) continue;
      for (const TDataListRec& c : p.Children) {
        const TDataInfomationRec ci =
            TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(c.pasnamePath()));
        // Either source is enough: the status held in the list, or the one read just now from the
        // child's own information file.
        if (c.DATA_STATUS == 1 || ci.Status == kDataStatusDamaged) {
          TMessageInfoRec m;
          prepareMemoMessage(m);
          m.Kind = mkOkOnly;
          m.Caption = QStringLiteral("選択データの状態");
          m.Headline = QStringLiteral(
              "共有サーバー上のデータが破損しているため、共有データの取得を中止します。\r"
              "データのバックアップを行っている場合は、適正な方法で破損前の状態へ戻して下さい。");
          m.Lines << QStringLiteral("【データフォルダ】")
                  << QStringLiteral("　") + q(c.pasnamePath());
          showMemoMessage(m, this);
          return;
        }
      }
    }
  }
  chosenFolder_ = folder;
  chosenName_ = r->DisplayName.empty() ? r->ENTTEXT : r->DisplayName;
  accept();
}

void TServerSentakuBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F12) {
    Choose();
    return;
  }
  QDialog::keyPressEvent(e);
}

// The grid sees Enter before the dialog does. Returning true ends the event here; otherwise it
// could travel on to the dialog, where Enter presses the default button. Return and the keypad's
// Enter are separate key codes.
bool TServerSentakuBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Choose();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
