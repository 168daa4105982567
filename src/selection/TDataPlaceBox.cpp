/*
 * Shows the data places in a grid and lets the operator put a place to use, rename, delete or
 * reorder it. Grid row i is places_[i], and each action finds its place through currentPlace(). A
 * place with an empty name is an unused slot: creating works only on those, renaming and deleting
 * only on named ones. Creating, renaming and moving save the whole of places_, while deleting goes
 * by REC; all but move() then read the places again.
 */
#include "selection/TDataPlaceBox.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "database/DM.h"
#include "database/Environment.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

TDataPlaceBox::TDataPlaceBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TDataPlaceBox"));
  setWindowTitle(QStringLiteral("データの場所の設定"));
  resize(640, 420);
  auto* top = new QVBoxLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("PlaceGrid"));
  grid_->setColumnCount(2);
  grid_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("フォルダパス")});
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setColumnWidth(0, 200);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  top->addWidget(grid_);
  auto* keys = new QHBoxLayout;
  const auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    keys->addWidget(b);
    return b;
  };
  connect(button("KeyNew", QStringLiteral("F2:新規作成")), &QPushButton::clicked, this,
          &TDataPlaceBox::createPlace);
  connect(button("KeyRename", QStringLiteral("F3:名称変更")), &QPushButton::clicked, this,
          &TDataPlaceBox::renamePlace);
  connect(button("KeyDelete", QStringLiteral("F5:削除")), &QPushButton::clicked, this,
          &TDataPlaceBox::deletePlace);
  connect(button("ButtonUp", QStringLiteral("上へ")), &QPushButton::clicked, this,
          [this] { move(-1); });
  connect(button("ButtonDown", QStringLiteral("下へ")), &QPushButton::clicked, this,
          [this] { move(1); });
  // The buttons join the row as they are made, so a stretch at this point pushes only the close
  // button to the right edge.
  keys->addStretch();
  connect(button("CloseButton", QStringLiteral("閉じる")), &QPushButton::clicked, this,
          &QDialog::accept);
  top->addLayout(keys);
  reload();
}

void TDataPlaceBox::reload() {
  LoadDataPlaces(places_, false);
  fill();
}

void TDataPlaceBox::fill() {
  const QString sys = QFile::decodeName(systemDef().sysDir.c_str());
  grid_->setRowCount(static_cast<int>(places_.size()));
  for (int i = 0; i < static_cast<int>(places_.size()); ++i) {
    const TDataPlaceRec& p = places_[static_cast<std::size_t>(i)];
    QString path = p.PATH;
    // Only the shown text is shortened; PATH itself stays whole for createPlace(). With the system
    // folder /srv/data, the path /srv/data/P01 reads ［データフォルダ］/P01.
    if (!sys.isEmpty() && path.startsWith(sys, Qt::CaseInsensitive))
      path = QStringLiteral("［データフォルダ］") + path.mid(sys.size());
    grid_->setItem(i, 0, new QTableWidgetItem(p.NAME));
    grid_->setItem(i, 1, new QTableWidgetItem(path));
  }
}

// Gives -1 when no row is current, which the callers test before they index places_.
int TDataPlaceBox::currentPlace() const {
  const int row = grid_->currentRow();
  return row >= 0 && row < static_cast<int>(places_.size()) ? row : -1;
}

// An empty result means either a cancel or a blank name. Only the blank name is reported, so the
// callers just stop on empty. The name is cut to 20 characters after trimming, so blanks in front
// do not use up the length.
QString TDataPlaceBox::askName(const QString& title, const QString& prompt,
                               const QString& initial) {
  bool ok = false;
  QString name = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, initial, &ok);
  if (!ok) return QString();
  name = name.trimmed().left(20);
  if (name.isEmpty())
    showMessage(QStringLiteral("名称が入力されていません。"), PromptIcon::Warning);
  return name;
}

void TDataPlaceBox::createPlace() {
  const int i = currentPlace();
  if (i < 0 || !places_[static_cast<std::size_t>(i)].NAME.isEmpty()) return;
  TDataPlaceRec& p = places_[static_cast<std::size_t>(i)];
  const QString name =
      askName(QStringLiteral("新規作成"),
              QStringLiteral("新しく作成するデータ管理フォルダの名称を入力して下さい。"), {});
  if (name.isEmpty()) return;
  const fs::path folder(QFile::encodeName(p.PATH).toStdString());
  TDM& dm = DM();
  const bool local = TDM::IsLocal(systemDef().connectMode, systemDef().hostName);
  std::error_code ec;
  const bool exists =
      local ? fs::exists(folder, ec) : dm.ServerFileOperation(QStringLiteral("DEXIST"), folder);
  // A folder that is already there is refused and not taken over, whatever it holds.
  if (exists) {
    showMessage(QStringLiteral("既にデータサーバーにフォルダが作成されています。"),
                PromptIcon::Warning);
    return;
  }
  // create_directories() gives false when it created nothing and sets ec on an error; both have to
  // be right before the place counts as made.
  const bool made = local ? fs::create_directories(folder, ec) && !ec
                          : dm.ServerFileOperation(QStringLiteral("MKDIR"), folder);
  if (!made) {
    showMessage(QStringLiteral("データサーバーへフォルダの作成が失敗しました。"),
                PromptIcon::Error);
    return;
  }
  // The name is set only now, because it is what marks the slot as used: a failed folder creation
  // leaves the slot free. The data list rows follow only when the name has been saved.
  p.NAME = name;
  if (SaveDataPlaces(places_))
    CreatePlaceDataList(p.REC, p.PATH, environment().appInfo.dataListCnt);
  // Reading again also brings places_ back to the stored state when the save did not succeed.
  reload();
}

void TDataPlaceBox::renamePlace() {
  const int i = currentPlace();
  if (i < 0 || places_[static_cast<std::size_t>(i)].NAME.isEmpty()) return;
  const QString name = askName(QStringLiteral("名称の変更"),
                               QStringLiteral("データ管理フォルダの名称を入力して下さい。"),
                               places_[static_cast<std::size_t>(i)].NAME);
  if (name.isEmpty()) return;
  places_[static_cast<std::size_t>(i)].NAME = name;
  SaveDataPlaces(places_);
  reload();
}

void TDataPlaceBox::deletePlace() {
  const int i = currentPlace();
  if (i < 0) return;
  const TDataPlaceRec p = places_[static_cast<std::size_t>(i)];
  if (p.REC == 0 || p.NAME.isEmpty()) return;
  bool holds = false;
  // When the question itself cannot be answered, holds says nothing and the place is kept.
  if (!PlaceHoldsData(p.REC, holds)) return;
  if (holds) {
    showMessage(
        QStringLiteral(
            "このフォルダ配下には会計データが存在しているため削除することが出来ません。\r"
            "どうしても削除を行いたい場合は、配下の会計データをすべて削除してから処理して下さい。"),
        PromptIcon::Warning);
    return;
  }
  if (showMessage(QStringLiteral("[%1]を削除します。よろしいですか？").arg(p.NAME),
                  PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
    return;
  DeleteDataPlace(p.REC);
  reload();
}

void TDataPlaceBox::move(int step) {
  const int i = currentPlace();
  const int j = i + step;
  if (i < 0 || j < 0 || j >= static_cast<int>(places_.size())) return;
  // ORDERKBN belongs to the position and not to the place, so it is swapped back before the
  // records change places. A with 1 and B with 2 become A 2 and B 1, and after the second swap B
  // stands first with 1 and A second with 2.
  std::swap(places_[static_cast<std::size_t>(i)].ORDERKBN,
            places_[static_cast<std::size_t>(j)].ORDERKBN);
  std::swap(places_[static_cast<std::size_t>(i)], places_[static_cast<std::size_t>(j)]);
  SaveDataPlaces(places_);
  fill();
  // The selection follows the moved place, so pressing the button again moves the same place on.
  grid_->selectRow(j);
}
