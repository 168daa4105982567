/*
 * Lets the operator pick a data set and, on a choice, puts its folder into systemDef().dataPath.
 * SetParams() has to come before Execute(), which loads the list with the conditions set there.
 * LoadList() is the centre: it settles conditions and sort order, has ctl_ read the rows, filters
 * them into shown_ and hands both to model_. Since the grid lines point into those rows, the code
 * copies what identifies a row before it loads again. Choose() and reject() both end in done(),
 * with 1 for a choice, 2 for a cancel and 3 for ending the program.
 */
#include "selection/TDataSentakuBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <iterator>
#include <stdexcept>

#include "controls/TMessageBox.h"
#include "controls/TxAnimeProgressDialog.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataListKensakuBox.h"
#include "selection/TDataPlaceBox.h"
#include "selection/TDataSyosaiInfoBox.h"
#include "selection/TServerSentakuBox.h"
#include "selection/logic/DataSetAccess.h"
#include "selection/logic/SharedData.h"
#include "selection/logic/StoreBackCheck.h"

namespace fs = std::filesystem;

namespace {

// The place chosen last, for the next run while the program runs (client mode).
int g_lastPlace = 0;

const char kGridHintStandalone[] =
    "［ENTER］又はﾀﾞﾌﾞﾙｸﾘｯｸ又は［F12］で選択します。\r\n"
    "空白行は選択できません。［F3］で新規にﾃﾞｰﾀを作成するか、又は［F7］で作成済みのﾃﾞｰﾀを復元して"
    "ください。\r\n選択ﾃﾞｰﾀを削除する場合は［F5］、ﾌﾗｯｼｭﾒﾓﾘなどのﾒﾃﾞｨｱに保存する場合は［F6］を押し"
    "ます。"
    "\r\n共有ﾃﾞｰﾀを処理する場合は［共有取得］、取得した共有ﾃﾞｰﾀを他のｵﾍﾟﾚｰﾀが使えるようにする場合は"
    "［共有保管］をｸﾘｯｸします。";
const char kGridHintClient[] =
    "［ENTER］又はﾀﾞﾌﾞﾙｸﾘｯｸ又は［F12］で選択します。\r\n空白行は選択できません。";

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// Compares the paths as text without touching the disk. Trailing slashes and case do not count, so
// /data/A/ equals /data/a; the length test in the loops keeps a lone "/" from becoming empty.
bool samePath(const fs::path& a, const fs::path& b) {
  QString x = q(a), y = q(b);
  while (x.size() > 1 && x.endsWith(QLatin1Char('/'))) x.chop(1);
  while (y.size() > 1 && y.endsWith(QLatin1Char('/'))) y.chop(1);
  return QString::compare(x, y, Qt::CaseInsensitive) == 0;
}

// A broken row keeps its red text on the focused row as well.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The base call has to run first, as it fills the option that is changed afterwards. A row
  // without a valid foreground colour keeps the palette's own highlighted text.
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    const QVariant fg = index.data(Qt::ForegroundRole);
    if (fg.canConvert<QColor>() && fg.value<QColor>().isValid())
      o->palette.setColor(QPalette::HighlightedText, fg.value<QColor>());
  }
};

// Grid sort column -> the list controller's sort key.
int listSortKey(int sortColumn) {
  // Column 1 sorts by key 7, columns 2 to 6 by the key of their own number. Anything else, such as
  // 0 for the number column or an unexpected stored value, gets key 1.
  switch (sortColumn) {
    case 1:
      return 7;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    case 5:
      return 5;
    case 6:
      return 6;
    default:
      return 1;
  }
}

// The hint travels with the widget as a dynamic property, and setHint() reads it when the widget
// gets the focus.
void setHintText(QWidget* w, const QString& longHint) { w->setProperty("longHint", longHint); }

}  // namespace

// Makes the widgets of both modes and then hides those the current mode does not use, so the other
// methods can reach each of them without a null test. No rows are read here; that is left to
// Execute().
TDataSentakuBox::TDataSentakuBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TDataSentakuBox"));
  ctl_ = std::make_unique<TDataSentakuListCtl>();
  // Set before clientMode() is asked, because captions, visible columns and hints below all follow
  // that answer.
  ctl_->ConnectMode = systemDef().connectMode;
  const bool client = ctl_->clientMode();
  setWindowTitle(client ? QStringLiteral("データ選択（サーバー）") : QStringLiteral("データ選択"));
  setFixedSize(992, 564);

  // Top panel.
  auto* placeLabel = new QLabel(QStringLiteral("データの場所:"), this);
  placeLabel->setGeometry(15, 14, 90, 22);
  placeList_ = new QComboBox(this);
  placeList_->setObjectName(QStringLiteral("PlaceList"));
  placeList_->setGeometry(105, 12, 260, 26);
  setHintText(placeList_, QStringLiteral("データの場所をドロップダウンリストより選択します。選択さ"
                                         "れた場所のデータリストが表示されます。"));
  placeSetting_ = new QPushButton(QStringLiteral("設定(&E)"), this);
  placeSetting_->setObjectName(QStringLiteral("PlaceSetting"));
  placeSetting_->setGeometry(370, 12, 60, 26);
  setHintText(placeSetting_, QStringLiteral("データの場所を設定する画面が開きます。"));
  for (QWidget* w : {static_cast<QWidget*>(placeLabel), static_cast<QWidget*>(placeList_),
                     static_cast<QWidget*>(placeSetting_)})
    w->setVisible(client);

  autoShare_ = new QCheckBox(QStringLiteral("共有データの取得と保管を自動化する"), this);
  autoShare_->setObjectName(QStringLiteral("AutoShare"));
  autoShare_->setGeometry(15, 12, 300, 26);
  autoShare_->setVisible(!client);
  setHintText(autoShare_,
              QStringLiteral(
                  "ﾁｪｯｸを入れると取得・保管ﾎﾞﾀﾝを使わずに共有ﾃﾞｰﾀを処理できます。空白行に共有ﾃﾞｰﾀを"
                  "割り当てる場合やLANから切り離してﾃﾞｰﾀ持ち出す場合はﾁｪｯｸを外してください。"));

  const auto speed = [this](const char* name, const QString& caption, int x, const QString& hint) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 10, 80, 30);
    // These buttons take the focus by Tab but not by a mouse click, so after a click the keyboard
    // stays where it was, usually in the grid.
    b->setFocusPolicy(Qt::TabFocus);
    setHintText(b, hint);
    return b;
  };
  shareStore_ = speed(
      "ButtonShareStore", QStringLiteral("共有保管(&H)"), 486,
      QStringLiteral(
          "選択した共有ﾃﾞｰﾀを他のPCで使用可能にします。保管を行うと［共有］欄にｱｲｺﾝが付きます。"));
  shareGet_ = speed(
      "ButtonShareGet", QStringLiteral("共有取得(&G)"), 568,
      QStringLiteral("空白行を選択してｸﾘｯｸすると［共有ﾃﾞｰﾀの選択］画面が開きます。共有ﾃﾞｰﾀ行を選択"
                     "してｸﾘｯｸすると選択可能になります。（［共有］欄のｱｲｺﾝが外れます。）"));
  searchClear_ = speed("ButtonSearchClear", QStringLiteral("検索解除(&L)"), 650,
                       QStringLiteral("検索状態を解除します。"));
  search_ = speed("ButtonSearch", QStringLiteral("検索(&S)"), 732,
                  QStringLiteral("［検索条件の設定］画面を開きます。一定条件に該当するﾃﾞｰﾀを抽出表"
                                 "示する場合に使用します。"));
  info_ = speed("ButtonInfo", QStringLiteral("情報(&I)"), 814,
                QStringLiteral("「ﾃﾞｰﾀの詳細情報」画面を開きます。入力済み仕訳件数や部門・本支店の"
                               "設定状況など、選択ﾃﾞｰﾀの基本情報を表示します。\r\nﾃﾞｰﾀ選択画面にお"
                               "けるﾃﾞｰﾀの表示名を変更することも可能です。"));
  refresh_ = speed(
      "ButtonRefresh", QStringLiteral("更新(&R)"), 896,
      QStringLiteral(
          "ﾃﾞｰﾀﾘｽﾄを更新します。入力済み仕訳件数や部門・本支店の設定状況など、選択ﾃﾞｰﾀの基本情報を"
          "表示します。\r\nﾃﾞｰﾀ選択画面におけるﾃﾞｰﾀの表示名を変更することも可能です。"));
  // Off until updateKeys() has looked at a current row or at a search.
  shareStore_->setEnabled(false);
  shareGet_->setEnabled(false);
  searchClear_->setEnabled(false);
  shareStore_->setVisible(!client);
  shareGet_->setVisible(!client);

  // The grid.
  model_ = new TDataSentakuModel(this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setGeometry(15, 50, 961, 368);
  grid_->setModel(model_);
  // A view does not take ownership of its delegate, so the grid is made its parent and deletes it.
  grid_->setItemDelegate(new TRowDelegate(grid_));
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the grid for the buttons (情報, 更新, ...) instead of walking its cells; the
  // arrow keys move between rows.
  grid_->setTabKeyNavigation(false);
  grid_->verticalHeader()->setVisible(false);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->setWordWrap(false);
  grid_->horizontalHeader()->setSectionsClickable(true);
  grid_->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < static_cast<int>(std::size(TDataSentakuModel::kShownWidths)); ++c)
    grid_->setColumnWidth(c, TDataSentakuModel::kShownWidths[c]);
  grid_->setColumnHidden(TDataSentakuModel::colKey, !client);
  grid_->setColumnHidden(TDataSentakuModel::colShared, client);
  for (int c = TDataSentakuModel::colLock; c < TDataSentakuModel::kColumnCount; ++c)
    grid_->setColumnHidden(c, true);
  if (client) {
    QPalette pal = grid_->palette();
    pal.setColor(QPalette::Highlight, QColor(0, 64, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    grid_->setPalette(pal);
  }
  // The grid would use Enter and typed characters itself; the filter sees them first and turns
  // them into a choice and a code search.
  grid_->installEventFilter(this);
  setHintText(grid_, QString::fromUtf8(client ? kGridHintClient : kGridHintStandalone));
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TDataSentakuBox::headerClicked);
  connect(grid_, &QTableView::doubleClicked, this, [this] { Choose(); });
  // In client mode a single click in the key column switches the lock of that row; the other
  // columns react only to a double click.
  connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == TDataSentakuModel::colKey && ctl_->clientMode()) toggleLock(i.row());
  });
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { updateKeys(); });

  // The box is a child of the grid, so it floats over the rows and is placed in the grid's
  // coordinates.
  searchBox_ = new QLabel(grid_);
  searchBox_->setObjectName(QStringLiteral("SearchBox"));
  searchBox_->setGeometry(96, 26, 96, 22);
  searchBox_->setAutoFillBackground(true);
  {
    QPalette pal = searchBox_->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, Qt::white);
    searchBox_->setPalette(pal);
    QFont f = searchBox_->font();
    f.setBold(true);
    searchBox_->setFont(f);
  }
  searchBox_->hide();
  searchTimer_ = new QTimer(this);
  // Single shot, so that a pause in typing starts one search; appendSearch() starts the timer
  // again with each character.
  searchTimer_->setSingleShot(true);
  connect(searchTimer_, &QTimer::timeout, this, &TDataSentakuBox::runSearch);

  // Bottom panel.
  hintArea_ = new QPlainTextEdit(this);
  hintArea_->setObjectName(QStringLiteral("HintArea"));
  hintArea_->setReadOnly(true);
  hintArea_->setFocusPolicy(Qt::NoFocus);
  hintArea_->setGeometry(15, 426, 961, 82);
  keyEsc_ = keyButton("KeyEsc", QStringLiteral("ESC:ｷｬﾝｾﾙ"), 15);
  static const char* const kOff[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
  // Slots of 88 with buttons 86 wide leave a gap of 2: F1 stands at 15 + 88 = 103 and F8 at 15 +
  // 88 * 8 = 719.
  for (int i = 0; i < 8; ++i) {
    QPushButton* b =
        keyButton(QStringLiteral("Key%1").arg(QLatin1String(kOff[i])).toLatin1().constData(),
                  QStringLiteral("%1:").arg(QLatin1String(kOff[i])), 15 + 88 * (i + 1));
    b->setEnabled(false);
    offKeys_ << b;
  }
  keyF12_ = keyButton("KeyF12", QStringLiteral("F12:選択"), 888);
  connect(keyEsc_, &QPushButton::clicked, this, &QDialog::reject);
  connect(keyF12_, &QPushButton::clicked, this, [this] { Choose(); });
  connect(info_, &QPushButton::clicked, this, &TDataSentakuBox::showInfo);
  connect(refresh_, &QPushButton::clicked, this, &TDataSentakuBox::refreshList);
  connect(search_, &QPushButton::clicked, this, &TDataSentakuBox::OpenSearch);
  connect(searchClear_, &QPushButton::clicked, this, &TDataSentakuBox::ClearSearch);
  connect(placeList_, &QComboBox::activated, this, &TDataSentakuBox::placeChosen);
  connect(placeSetting_, &QPushButton::clicked, this, &TDataSentakuBox::openPlaceSetting);
  connect(shareGet_, &QPushButton::clicked, this, &TDataSentakuBox::ShareGet);
  connect(shareStore_, &QPushButton::clicked, this, &TDataSentakuBox::ShareStore);
  connect(autoShare_, &QCheckBox::toggled, this, &TDataSentakuBox::autoShareToggled);
  // The signal comes for the whole application, so focus changes in other windows, such as the
  // dialogs opened from here, are left out by the window test.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now->window() == this) {
      setHint(now);
      updateKeys();
    }
  });
}

TDataSentakuBox::~TDataSentakuBox() = default;

// Function key buttons never take the focus, so clicking one leaves the current row and the shown
// hint as they are.
QPushButton* TDataSentakuBox::keyButton(const char* name, const QString& caption, int x) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, 518, 86, 32);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void TDataSentakuBox::noteHiddenRows() {
  // Only the caller's conditions (the program's own data kind and version) hide rows for
  // good; a search of the user's own is shown as such by 検索解除.
  const QString note =
      jyokenSet_ ? HiddenRowsNote(CountHiddenRows(ctl_->Rows(), callerConditions_)) : QString();
  QString hint = QString::fromUtf8(ctl_->clientMode() ? kGridHintClient : kGridHintStandalone);
  // First, where the four-line hint area shows it whole.
  if (!note.isEmpty()) hint = note + QStringLiteral("\r\n") + hint;
  setHintText(grid_, hint);
  // The new text appears at once only when the grid has the focus or nothing has it yet; the hint
  // of another focused widget is not overwritten.
  if (grid_->hasFocus() || QApplication::focusWidget() == nullptr) setHint(grid_);
}

// A null widget, or one without a hint, empties the area.
void TDataSentakuBox::setHint(QWidget* w) {
  const QVariant h = w ? w->property("longHint") : QVariant();
  QString text = h.toString();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  hintArea_->setPlainText(text);
}

// Takes lines of the form Name=Value from the caller. The conditions read here stay in force for
// each later LoadList() and put both the stored and the operator's own search aside.
void TDataSentakuBox::SetParams(const QStringList& lines) {
  params_ = lines;
  // Names are compared without regard to case, blanks around name and value are dropped, and the
  // first matching line wins: " datatype = 2" gives "2". Through present a caller can tell a
  // missing line from an empty value, as both return an empty text.
  const auto value = [&](const QString& name, bool* present = nullptr) -> QString {
    for (const QString& l : lines) {
      const int eq = l.indexOf(QLatin1Char('='));
      if (eq < 0) continue;
      if (l.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
        if (present) *present = true;
        return l.mid(eq + 1).trimmed();
      }
    }
    if (present) *present = false;
    return {};
  };
  bool has = false;
  const QString type = value(QStringLiteral("SyoriType"), &has);
  if (has) {
    bool ok = false;
    const int t = type.toInt(&ok);
    // Only a number above 5 is an error. Text that is no number, or a negative one, leaves
    // processingType_ as it was.
    if (ok && t > 5) throw std::invalid_argument("処理タイプに範囲外の値が設定されました。");
    if (ok && t >= 0) processingType_ = t;
  }
  formStyle_ = value(QStringLiteral("FormStyle")).toInt();
  if (formStyle_ > 2) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  manualFree_ = value(QStringLiteral("ManualFree")) == QLatin1String("1");
  // The presence of the line is what counts; its value is not read.
  value(QStringLiteral("JyokenSet"), &jyokenSet_);
  ResetKensakuRec(callerConditions_, 0);
  if (jyokenSet_) {
    callerConditions_.JyokenUse = 1;
    callerConditions_.DataType = value(QStringLiteral("DataType")).toInt();
    callerConditions_.CodeType = value(QStringLiteral("CodeType")).toInt();
    bool hasVer = false, hasMajor = false, hasMore = false;
    const QString ver = value(QStringLiteral("DataVer"), &hasVer);
    const QString major = value(QStringLiteral("DataVerMajor"), &hasMajor);
    const QString more = value(QStringLiteral("DataVerMore"), &hasMore);
    // Just one of the three version lines is used: DataVerMore goes before DataVerMajor, and that
    // before DataVer. VerMode records which one it was, so that the filter knows how to compare
    // DataVer.
    if (hasMore) {
      callerConditions_.DataVer = more.toStdString();
      callerConditions_.VerMode = 2;
    } else if (hasMajor) {
      callerConditions_.DataVer = major.toStdString();
      callerConditions_.VerMode = 1;
    } else if (hasVer) {
      callerConditions_.DataVer = ver.toStdString();
      callerConditions_.VerMode = 0;
    }
  }
}

// A modal call returns the result given to done(). A modeless call returns 1 as soon as the window
// is shown, before anything has been chosen.
int TDataSentakuBox::Execute(bool modal) {
  // The launch hook's hourglass is the guard against a second launch, not this window's.
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // A modeless window deletes itself on closing unless the caller asked with ManualFree=1 to do
  // that; a modal one stays with its caller.
  freesItself_ = !modal && !manualFree_;
  if (freesItself_) setAttribute(Qt::WA_DeleteOnClose);
  // Loaded before the window is shown, because showEvent() looks for the current data among the
  // rows.
  LoadList();
  if (!modal) {
    show();
    return 1;
  }
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
  return exec();
}

// Entry i of the combo box and placeRecs_[i] are the same place, so both are cleared and filled
// together; placeChosen() depends on that. If the places cannot be loaded, both stay empty.
void TDataSentakuBox::loadPlaces() {
  placeList_->clear();
  placeRecs_.clear();
  std::vector<TDataPlaceRec> places;
  if (!LoadDataPlaces(places, true)) return;
  int current = 0;
  for (const TDataPlaceRec& p : places) {
    if (p.REC == dataPlace_) current = placeList_->count();
    placeList_->addItem(p.NAME);
    placeRecs_.push_back(p.REC);
  }
  // A remembered place that no longer exists gives way to place 0, with the first entry shown.
  if (std::find(placeRecs_.begin(), placeRecs_.end(), dataPlace_) == placeRecs_.end())
    dataPlace_ = 0;
  // Setting the index from code does not emit activated, so this does not run placeChosen() and
  // load the list a second time.
  placeList_->setCurrentIndex(current);
}

void TDataSentakuBox::LoadList() {
  const bool client = ctl_->clientMode();
  if (client) {
    dataPlace_ = g_lastPlace;
    loadPlaces();
  }
  // The stored conditions; the caller's conditions win while they are given.
  ResetKensakuRec(active_, 0);
  const int sortCol = sortColumn_;
  const bool desc = descending_;
  TDataKensakuRec stored;
  ResetKensakuRec(stored, 0);
  const bool read = ReadKensakuRec(stored);
  // The stored sort order is taken over even when the stored conditions are switched off; only
  // JyokenUse decides about the conditions.
  if (read) {
    sortColumn_ = stored.SortCol;
    descending_ = stored.SortType != 0;
    if (stored.JyokenUse != 0) active_ = stored;
  } else {
    sortColumn_ = sortCol;
    descending_ = desc;
  }
  storedSearch_ = read && stored.JyokenUse != 0 && TDataListKensakuBox::HasConditions(stored);
  // Later lines win: the search of this session replaces the stored one, and the caller's
  // conditions replace both.
  if (sessionSearch_) active_ = *sessionSearch_;
  if (jyokenSet_) active_ = callerConditions_;
  // Whichever record won, it carries its own sort fields, so they are set to the order in use.
  active_.SortCol = sortColumn_;
  active_.SortType = descending_ ? 1 : 0;

  // The place has to be set before Execute(), which reads the rows for it.
  ctl_->SetDataPlace(dataPlace_);
  ctl_->Execute(false, listSortKey(sortColumn_), {}, descending_);
  // shown_ holds indexes into ctl_->Rows(), so it has to be made anew after each Execute(); old
  // indexes would point at other rows.
  shown_ = FilterRows(ctl_->Rows(), active_);
  model_->setSource(&ctl_->Rows(), shown_, client);
  noteHiddenRows();
  model_->setSortMark(sortColumn_, descending_);
  // Without the block, setChecked() would emit toggled and autoShareToggled() would write the
  // setting that was only just read.
  autoShare_->blockSignals(true);
  autoShare_->setChecked(operatorSettings().autoShare());
  autoShare_->blockSignals(false);
  // Remembered for done(), which puts this folder back when the dialog ends without a choice.
  previous_ = systemDef().dataPath;
  updateKeys();
}

int TDataSentakuBox::currentLine() const {
  const QModelIndex i = grid_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TDataSentakuBox::selectLine(int line) {
  if (line < 0 || line >= model_->rowCount()) return;
  grid_->setCurrentIndex(model_->index(line, TDataSentakuModel::colCode));
  grid_->selectRow(line);
  updateKeys();
}

void TDataSentakuBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  const fs::path current = systemDef().dataPath;
  for (int line = 0; line < model_->rowCount(); ++line) {
    const TDataListRec* r = model_->record(line);
    if (r && !current.empty() && samePath(r->LocalPath, current)) {
      selectLine(line);
      grid_->scrollTo(model_->index(std::max(0, line - 6), 0), QAbstractItemView::PositionAtTop);
      break;
    }
  }
  if (currentLine() < 0 && model_->rowCount() > 0) selectLine(0);
  grid_->setFocus();
  setHint(grid_);
  updateKeys();
}

// The single test for whether the current row can be chosen, used for the state of F12 and again
// by Choose().
bool TDataSentakuBox::chooseEnabled() const {
  if (!grid_->isEnabled()) return false;
  const TDataListRec* r = model_->record(currentLine());
  if (!r) return false;
  if (r->DATA_STATUS != 0) return false;
  // A shared row that has not been received can be chosen only with automatic sharing, where it is
  // received after the choice.
  if (!ctl_->clientMode() && r->NETDRIVE == 1 && r->KYOYULOCK == 0 && !autoShare_->isChecked() &&
      autoShare_->isVisible())
    return false;
  return true;
}

// Has to be called after anything these states depend on has changed: the current row, its status,
// the search or automatic sharing. Processing type 3 works without the search.
void TDataSentakuBox::updateKeys() {
  updateShareButtons();
  keyF12_->setEnabled(chooseEnabled());
  keyF12_->setText(keyF12_->isEnabled() ? QStringLiteral("F12:選択") : QStringLiteral("F12:"));
  search_->setEnabled(processingType_ != 3);
  searchClear_->setEnabled(processingType_ != 3 && searchActive());
}

// Conditions given by the caller are not a search of the operator, so they do not count here and
// cannot be cleared.
bool TDataSentakuBox::searchActive() const {
  return !jyokenSet_ && (storedSearch_ || sessionSearch_.has_value());
}

void TDataSentakuBox::OpenSearch() {
  if (!search_->isEnabled()) return;
  TDataKensakuRec start = active_;
  if (!searchActive()) {
    // The last stored conditions are offered again, switched off until OK.
    ResetKensakuRec(start, 0);
    // The result is not tested: if nothing could be read, the dialog starts from the reset record.
    ReadKensakuRec(start);
  }
  // The dialog stores the whole record on OK, sort fields included. Without these lines it could
  // write back an older order than the one on screen.
  start.SortCol = sortColumn_;
  start.SortType = descending_ ? 1 : 0;
  TDataListKensakuBox box(start, ctl_->Rows(), this);
  if (box.exec() != QDialog::Accepted) return;
  // OK with nothing filled in ends the search. A search that is not to apply every time lives only
  // in sessionSearch_, because LoadList() passes over stored conditions whose JyokenUse is 0.
  if (TDataListKensakuBox::HasConditions(box.conditions()))
    sessionSearch_ = box.conditions();
  else
    sessionSearch_.reset();
  reloadKeepingCurrent();
}

void TDataSentakuBox::ClearSearch() {
  if (!searchClear_->isEnabled()) return;
  sessionSearch_.reset();
  TDataKensakuRec stored;
  ResetKensakuRec(stored, 0);
  // The stored search is switched off and not erased, so OpenSearch() can offer its conditions
  // again. Clearing sessionSearch_ alone would let LoadList() bring the stored search back.
  if (ReadKensakuRec(stored) && stored.JyokenUse != 0) {
    stored.JyokenUse = 0;
    WriteKensakuRec(stored);
  }
  reloadKeepingCurrent();
}

void TDataSentakuBox::reloadKeepingCurrent() {
  const TDataListRec* cur = model_->record(currentLine());
  // Copied out before LoadList(), after which cur must not be used any more.
  const std::string pas = cur ? cur->PASNAME : std::string();
  const std::int32_t rowNo = cur ? cur->ROWNO : 0;
  LoadList();
  // If the row is no longer in the list, for instance because the new conditions hide it, the
  // first line is taken.
  int line = 0;
  for (int i = 0; i < model_->rowCount(); ++i) {
    const TDataListRec* r = model_->record(i);
    if (r && !pas.empty() && r->PASNAME == pas && r->ROWNO == rowNo) {
      line = i;
      break;
    }
  }
  selectLine(line);
  grid_->setFocus();
  updateKeys();
}

void TDataSentakuBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F12) {
    Choose();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool TDataSentakuBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter is consumed here, otherwise the dialog could pass it on to a default button.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Choose();
      return true;
    }
    const QString t = k->text();
    // Combinations with Ctrl or Alt are left alone, so the buttons' Alt shortcuts keep working
    // while the grid has the focus.
    const bool ctrl = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (!ctrl && t.size() == 1) {
      const QChar c = t.at(0);
      const int key = k->key();
      // Digits and letters come from the key code, so "a" is added as "A". Other characters are
      // taken from the typed text and only when they are in the list below; the rest, such as a
      // blank, go on to the grid.
      QChar add;
      if (key >= Qt::Key_0 && key <= Qt::Key_9)
        add = QChar(u'0' + (key - Qt::Key_0));
      else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        add = QChar(u'A' + (key - Qt::Key_A));
      else if (QStringLiteral("*+,-./;:@[]\\^_'\"=`~{}<>?|!#$%&()").contains(c))
        add = c;
      if (!add.isNull()) {
        appendSearch(add);
        return true;
      }
    }
  }
  // Only watched here; the event still goes on to the grid.
  if (watched == grid_ && (e->type() == QEvent::FocusIn)) updateKeys();
  return QDialog::eventFilter(watched, e);
}

void TDataSentakuBox::appendSearch(QChar c) {
  // A ninth character is dropped without starting the timer again.
  if (searchText_.size() >= 8) return;
  searchText_ += c;
  searchBox_->setGeometry(grid_->width() / 10, 24, 110, 22);
  searchBox_->setText(searchText_);
  searchBox_->show();
  searchBox_->raise();
  // The first character waits 500 ms. A second one typed in that time gives 500 + 500 = 1000 ms,
  // and further ones stay at the limit of 1000, counted anew from each key.
  const int interval =
      searchTimer_->isActive() ? std::min(searchTimer_->interval() + 500, 1000) : 500;
  searchTimer_->start(interval);
}

// Looks for the next code that begins with the typed text, starting below the current row and
// going round. With five rows and row 2 current the order is 3, 4, 0, 1, 2, so typing the same
// text again walks through all matches. With no current row the first loop covers the whole list.
void TDataSentakuBox::runSearch() {
  const int rows = model_->rowCount();
  const int current = currentLine();
  const auto matches = [&](int line) {
    return model_->codeAt(line).startsWith(searchText_, Qt::CaseInsensitive);
  };
  int found = -1;
  for (int line = current + 1; line < rows && found < 0; ++line)
    if (matches(line)) found = line;
  for (int line = 0; line <= current && line < rows && found < 0; ++line)
    if (matches(line)) found = line;
  if (found >= 0) {
    selectLine(found);
    grid_->scrollTo(model_->index(found, 0));
  }
  // Cleared whether or not a row was found, so the next character starts a new search.
  searchText_.clear();
  searchBox_->hide();
}

void TDataSentakuBox::headerClicked(int section) {
  int column = section;
  // The number column is kept as sort column 0; columns 1 to 6 keep their own number, and a click
  // on another column does nothing.
  if (section == TDataSentakuModel::colNo)
    column = 0;
  else if (section < 1 || section > 6)
    return;
  // A second click on the same column turns the direction round; a new column starts ascending.
  if (column == sortColumn_)
    descending_ = !descending_;
  else {
    sortColumn_ = column;
    descending_ = false;
  }
  const TDataListRec* r = model_->record(currentLine());
  const fs::path keep = r ? r->LocalPath : fs::path();
  const int sc = sortColumn_;
  const bool d = descending_;
  // LoadList() is not used here, as it would take the sort order from the stored record again and
  // lose the column just clicked. The filter and the model source are therefore renewed by hand.
  ctl_->Execute(false, listSortKey(sc), {}, d);
  shown_ = FilterRows(ctl_->Rows(), active_);
  model_->setSource(&ctl_->Rows(), shown_, ctl_->clientMode());
  noteHiddenRows();
  model_->setSortMark(sc, d);
  active_.SortCol = sc;
  active_.SortType = d ? 1 : 0;
  for (int line = 0; line < model_->rowCount(); ++line) {
    const TDataListRec* x = model_->record(line);
    if (x && !keep.empty() && x->LocalPath == keep) {
      selectLine(line);
      break;
    }
  }
  if (currentLine() < 0) selectLine(0);
  grid_->setFocus();
}

fs::path TDataSentakuBox::dataFile(const fs::path& folder) const {
  return folder / environment().appInfo.dataFile.toStdString();
}

void TDataSentakuBox::showStatusBox(const TDataSetVerdict& verdict) {
  TMessageInfoRec m;
  prepareMemoMessage(m);
  m.Kind = mkOkOnly;
  m.Caption = QStringLiteral("選択データの状態");
  m.Headline = verdict.headline;
  m.Lines = verdict.lines;
  showMemoMessage(m, this);
}

// Builds the refusal text from a bare status, for callers that read the data information
// themselves and have no verdict.
void TDataSentakuBox::showStatusBox(int status, const fs::path& folder, std::int32_t opCode,
                                    const std::string& operatorName) {
  TDataSetVerdict v;
  DataStatusRefusalText(status, folder, opCode, operatorName, std::string(), v.headline, v.lines);
  showStatusBox(v);
}

// Decides whether the data in a folder can be used and tells the operator why not. reportMissing
// false keeps a missing data file silent; line is the grid row to mark when the data is damaged,
// -1 for a folder that belongs to no row.
TDataSentakuBox::FolderCheck TDataSentakuBox::checkFolder(const fs::path& folder,
                                                          bool reportMissing, int line) {
  const bool client = ctl_->clientMode();
  const QString host = systemDef().hostName;
  const bool local = TDM::IsLocal(systemDef().connectMode, host);
  // In client mode with a remote server the folder lies on the server's disk, so the server has to
  // be asked; looking at the local disk would give a wrong answer.
  const auto fileExists = [&]() {
    std::error_code ec;
    if (!client || local) return fs::is_regular_file(dataFile(folder), ec);
    return DM().ServerFileOperation(QStringLiteral("FEXIST"), dataFile(folder));
  };
  const auto markBroken = [&] {
    if (line >= 0) model_->setBroken(line);
    // The row is already marked on screen, so a failure to record the damage in the list is
    // ignored and does not hide the result.
    try {
      MarkDataListDamaged(folder);
    } catch (...) {
    }
    updateKeys();
  };
  try {
    if (!fileExists()) {
      if (reportMissing)
        showMessage(QStringLiteral("このフォルダには財務データがありません。\r"),
                    PromptIcon::Warning);
      return FolderCheck::NoData;
    }
    const TDataSetVerdict verdict = JudgeDataSetStatus(folder);
    switch (verdict.state) {
      case TDataSetState::Usable:
        break;
      case TDataSetState::Damaged:
        markBroken();
        return FolderCheck::Damaged;
      case TDataSetState::Refused:
        showStatusBox(verdict);
        return FolderCheck::Refused;
      case TDataSetState::NotOpened:
        return FolderCheck::Refused;
      case TDataSetState::Unreadable:
        // Goes to the handler below, where the data check decides between damaged and merely
        // refused.
        throw std::runtime_error("data information unreadable");
    }
    // Looked for once more, so that data deleted while its status was being judged counts as
    // missing and not as usable.
    if (!fileExists()) {
      if (reportMissing)
        showMessage(QStringLiteral("このフォルダには財務データがありません。\r"),
                    PromptIcon::Warning);
      return FolderCheck::NoData;
    }
    return FolderCheck::Usable;
  } catch (const std::exception&) {
    // Starts as true so that a check which itself throws does not brand the data as damaged; the
    // folder is then only refused.
    bool sound = true;
    try {
      sound = DM().CallDataCheckHook(host, folder, true, false);
    } catch (...) {
    }
    if (!sound) {
      markBroken();
      return FolderCheck::Damaged;
    }
    return FolderCheck::Refused;
  }
}

void TDataSentakuBox::Choose() {
  // F12, Enter and a double click all come here, and the key and the mouse do not go through the
  // button, so its disabled state alone would not stop them.
  if (!chooseEnabled()) return;
  const int line = currentLine();
  const TDataListRec* r = model_->record(line);
  if (!r) return;
  const fs::path folder = ctl_->ResolveLocalPath(*r);
  const std::string pasname = r->PASNAME;
  if (r->NETDRIVE == 1 && r->KYOYULOCK == 0 && !autoShare_->isChecked() && !ctl_->clientMode()) {
    showMessage(
        QStringLiteral(
            "このデータは共有サーバーに保管されています。\r共有取得を実行してから選択して下さい。"),
        PromptIcon::Information);
    return;
  }
  // A path of nothing but blanks, full-width ones included, counts as empty. Processing type 3
  // gets no message; the dialog just stays open.
  if (q(folder).remove(QChar(0x3000)).trimmed().isEmpty()) {
    if (processingType_ != 3)
      showMessage(QStringLiteral("データフォルダパスが不正です。\r処理を中止します。"),
                  PromptIcon::Error);
    return;
  }
  // With automatic sharing a row not yet received has no data in its local folder: the
  // wizard receives it before use.
  const bool receivedLater = !ctl_->clientMode() && r->NETDRIVE == 1 && r->KYOYULOCK == 0;
  if (!receivedLater && checkFolder(folder, true, line) != FolderCheck::Usable) return;
  // Set only after the check has passed, so a refused row leaves the program on its former data.
  systemDef().dataPath = folder;
  chosenShare_ = pasname;
  done(1);
}

// Escape, the cancel button and closing the window all come through here.
void TDataSentakuBox::reject() { done(2); }

// Takes every end of the dialog, so the return value, the remembered sort order and the last place
// are settled in one spot. It can also refuse to end, by returning without calling the base class.
void TDataSentakuBox::done(int r) {
  // Without a choice, processing types 1 and 3 go back to the data in use when the list was
  // loaded, provided it still passes the check. If its file is gone, the operator is told and
  // dataPath is not changed.
  if (r != 1 && (processingType_ == 1 || processingType_ == 3) && !previous_.empty()) {
    const FolderCheck c = checkFolder(previous_, false, -1);
    if (c == FolderCheck::Usable) {
      systemDef().dataPath = previous_;
      chosenShare_.clear();
    } else if (c == FolderCheck::NoData) {
      showMessage(QStringLiteral("前回、選択したデータは削除されています。\r"),
                  PromptIcon::Information);
    }
  }
  // Leaving type 1 without a choice means ending the program. Yes turns the result into 3; No
  // keeps the dialog open, with nothing stored yet.
  if (r != 1 && processingType_ == 1) {
    if (showMessage(
            systemDef().appNameForMessages + QStringLiteral("を終了します。よろしいですか？"),
            PromptIcon::Question, PromptButtons::YesNo) == PromptResult::Yes)
      r = 3;
    else
      return;
  }
  // The sort order is kept for the next run.
  TDataKensakuRec sort;
  ResetKensakuRec(sort, 0);
  sort.SortCol = sortColumn_;
  sort.SortType = descending_ ? 1 : 0;
  WriteKensakuSort(sort);
  if (ctl_->clientMode()) g_lastPlace = dataPlace_;
  QDialog::done(r);
}

void TDataSentakuBox::toggleLock(int line) {
  // This is the list's own record and not a copy, so the lock changed below has to be both stored
  // and redrawn at the end.
  TDataListRec* r = const_cast<TDataListRec*>(model_->record(line));
  if (!r || IsNoDataName(r->ENTTEXT)) return;
  const fs::path folder = r->LocalPath;
  const QString host = systemDef().hostName;
  std::error_code ec;
  const bool exists = TDM::IsLocal(systemDef().connectMode, host)
                          ? fs::is_regular_file(dataFile(folder), ec)
                          : DM().ServerFileOperation(QStringLiteral("FEXIST"), dataFile(folder));
  if (!exists) {
    showMessage(QStringLiteral("このフォルダには財務データがありません。\r"), PromptIcon::Warning);
    return;
  }
  TDataInfomation info;
  info.ConnectMode = systemDef().connectMode;
  TDataInfomationRec rec;
  try {
    info.ReadIniFile(host, folder, rec);
  } catch (...) {
    // A read that failed goes through the same status test below as one that succeeded.
    rec.Status = kDataStatusNone;
  }
  const std::int64_t base = static_cast<std::int64_t>(systemDef().groupCode) * 10000;
  const std::int32_t me = systemDef().loginCode;
  if (rec.Status != kDataStatusFree && rec.Status != kDataStatusInUse &&
      rec.Status != kDataStatusLocked) {
    showStatusBox(rec.Status, folder, rec.OpCode, rec.OperatorName);
    return;
  }
  if (r->DATALOCK != 0) {
    // OpCode carries the group in front of the operator: with group 3 base is 30000, and 30012 %
    // 30000 gives operator 12, which can be compared with loginCode. Without a group base is 0 and
    // the code is used as it is, which also avoids a division by zero. If the data does not report
    // a lock, the list's own entry names the holder.
    const std::int32_t holder =
        rec.Status == kDataStatusLocked
            ? static_cast<std::int32_t>(base > 0 ? rec.OpCode % base : rec.OpCode)
            : r->DATALOCK;
    // Only the operator who set a lock may take it off; others are shown who holds it.
    if (holder != me) {
      TMessageInfoRec m;
      prepareMemoMessage(m);
      m.Kind = mkOkOnly;
      m.Caption = QStringLiteral("ロックデータの状態");
      m.Headline =
          QStringLiteral("このデータは違うオペレータによりロックされているため解除は行えません。");
      m.Lines << QStringLiteral("【データフォルダ】") << QStringLiteral("　") + q(folder)
              << QString() << QStringLiteral("【オペレータ】") << QStringLiteral("　%1").arg(holder)
              << QString() << QStringLiteral("【オペレータ名】")
              << QStringLiteral("　") + cp932::tryDecode(rec.OperatorName).value_or(QString());
      showMemoMessage(m, this);
      return;
    }
    r->DATALOCK = 0;
  } else {
    r->DATALOCK = me;
  }
  ctl_->UpdateDataListRecord(*r, true);
  model_->refreshLine(line);
}

void TDataSentakuBox::showInfo() {
  if (!grid_->isEnabled()) {
    showMessage(QStringLiteral("データリストが応答状態ではないので処理は行えません。"),
                PromptIcon::Warning);
    return;
  }
  const int line = currentLine();
  const TDataListRec* cr = model_->record(line);
  if (!cr) return;
  // The dialog works on a copy. What it changed reaches the list only through StoreDetailChanges()
  // after it was accepted.
  TDataListRec r = *cr;
  // Only a row with a period and no bad status yet is checked. A check that throws leaves the row
  // unmarked.
  if (!r.KISHU.isNull() && r.DATA_STATUS == 0) {
    bool sound = true;
    try {
      sound = DM().CallDataCheckHook(systemDef().hostName, r.LocalPath, false, true);
    } catch (...) {
    }
    if (!sound) model_->setBroken(line);
  }
  TDataSyosaiInfoBox box(r, ctl_->clientMode(), this);
  if (box.exec() != QDialog::Accepted) return;
  // The record is fetched again by its line, as the one read before the modal dialog is not relied
  // on afterwards.
  TDataListRec* target = const_cast<TDataListRec*>(model_->record(line));
  if (!target) return;
  try {
    // An empty optional means that the name was not changed, which is different from a new name
    // that is empty.
    ctl_->StoreDetailChanges(
        *target, box.nameChanged() ? std::optional<std::string>(box.newName()) : std::nullopt,
        box.updateLock(), box.clearStatus(), box.repaired());
  } catch (const std::exception& e) {
    showMessage(QString::fromLocal8Bit(e.what()), PromptIcon::Error);
  }
  model_->refreshLine(line);
}

void TDataSentakuBox::refreshList() {
  if (!grid_->isEnabled()) {
    showMessage(QStringLiteral("データリストが応答状態ではないので処理は行えません。"),
                PromptIcon::Warning);
    return;
  }
  if (showMessage(QStringLiteral("データリストの更新をおこないます。\rよろしいですか？"),
                  PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
    return;
  TxAnimeProgressDialog progress;
  progress.setCaption(QStringLiteral("更新中"));
  progress.setCommonAVI(aviFindFolder);
  progress.setInfoLabel(QStringLiteral("データリストの更新中…"));
  progress.setCancelBtnShow(true);
  // The row that was current stays current through its folder: renumbering changes its
  // number.
  const TDataListRec* cur = model_->record(currentLine());
  const std::string pas = cur ? cur->PASNAME : std::string();
  const std::int32_t rowNo = cur ? cur->ROWNO : 0;
  const auto selectCurrent = [&] {
    for (int line = 0; line < model_->rowCount(); ++line) {
      const TDataListRec* r = model_->record(line);
      if (r && !pas.empty() && r->PASNAME == pas && r->ROWNO == rowNo) {
        selectLine(line);
        return;
      }
    }
  };
  // This work runs when the progress window comes up, so it holds references to locals that stay
  // alive until Show() returns.
  progress.setOnShow([&] {
    if (ctl_->clientMode()) {
      // Rows deleted on the data server leave gaps in the numbers.
      ctl_->RenumberList();
      // Renumbering changes the stored rows, so they are loaded again before shown_ is copied for
      // the loop.
      LoadList();
      selectCurrent();
    }
    // The grid keeps showing the rows as loaded (its lines point into them): each row is
    // refreshed as a copy and the list is read again at the end.
    const std::vector<std::int32_t> parents = shown_;
    int line = 0;
    for (const std::int32_t index : parents) {
      if (progress.Cancelled()) break;
      if (index < 0 || static_cast<std::size_t>(index) >= ctl_->Rows().size()) continue;
      TDataSentakuRec row = ctl_->Rows()[static_cast<std::size_t>(index)];
      progress.setInfoLabel(QStringLiteral("データリスト（%1行目）の更新中…").arg(line + 1));
      // Lets the new text be painted and a click on cancel arrive; without it Cancelled() could
      // not change during the loop.
      QCoreApplication::processEvents();
      line += 1 + static_cast<int>(row.Children.size());
      if (!ctl_->RefreshRow(row)) break;
    }
  });
  progress.Show(this);
  // Also done after a cancel, so the rows refreshed up to then are shown.
  LoadList();
  selectCurrent();
  show();
}

void TDataSentakuBox::placeChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= placeRecs_.size()) return;
  dataPlace_ = placeRecs_[static_cast<std::size_t>(index)];
  // Has to be set before LoadList(), which takes dataPlace_ from it; otherwise the list would go
  // back to the former place.
  g_lastPlace = dataPlace_;
  LoadList();
  grid_->setFocus();
  if (model_->rowCount() > 0) selectLine(0);
}

void TDataSentakuBox::openPlaceSetting() {
  TDataPlaceBox box(this);
  box.exec();
  // Keeps the present place over the reload. If it was deleted in the dialog, loadPlaces() falls
  // back to place 0.
  g_lastPlace = dataPlace_;
  LoadList();
}

// --- the share buttons --------------------------------------------------------------

void TDataSentakuBox::updateShareButtons() {
  if (ctl_->clientMode()) return;
  // With automatic sharing the buttons keep their last states.
  if (autoShare_->isChecked()) return;
  const TDataListRec* r = model_->record(currentLine());
  bool get = false, store = false;
  // Only parent rows can be exchanged. An empty row that is not shared can receive, a shared row
  // can receive while KYOYULOCK is 0, and one with KYOYULOCK 1 can be stored as long as its status
  // is 0. In all other cases both buttons are off.
  if (r && r->ROWNO == 0) {
    const bool noData = IsNoDataName(r->ENTTEXT);
    if (r->NETDRIVE != 1) {
      get = noData;
    } else if (!noData) {
      get = r->KYOYULOCK == 0;
      store = r->KYOYULOCK == 1 && r->DATA_STATUS == 0;
    }
  }
  shareGet_->setEnabled(get);
  shareStore_->setEnabled(store);
}

// The setting is saved at once and not when the dialog ends. The keys follow because automatic
// sharing decides whether a row not yet received can be chosen.
void TDataSentakuBox::autoShareToggled(bool on) {
  operatorSettings().setAutoShare(on);
  fnPutSysDef();
  updateKeys();
}

// Runs the work while a progress window is shown and returns its result. An exception that comes
// out of Show() is reported here and gives 0, which the callers treat like any other result that
// is not 1.
int TDataSentakuBox::underProgress(const QString& caption, const QString& text,
                                   const std::function<int()>& work) {
  int result = 0;
  TxAnimeProgressDialog progress;
  progress.setCaption(caption);
  progress.setInfoLabel(text);
  progress.setAviFile(platform::programFolder() / "progress.avi");
  progress.setCommonAVI(aviCopyFiles);
  // No cancel button, so the operator cannot break off a transfer half way.
  progress.setCancelBtnShow(false);
  progress.setOnShow([&] { result = work(); });
  try {
    progress.Show(this);
  } catch (const std::exception& e) {
    showMessage(QString::fromUtf8(e.what()), PromptIcon::Warning);
    return 0;
  }
  return result;
}

// Finds the row by REC, which stays the same when an empty row receives data and gets a new folder
// name; reloadKeepingCurrent() would lose such a row.
void TDataSentakuBox::reloadAndSelect(std::int32_t rec) {
  LoadList();
  for (int line = 0; line < model_->rowCount(); ++line) {
    const TDataListRec* r = model_->record(line);
    if (r && r->REC == rec && r->ROWNO == 0) {
      selectLine(line);
      break;
    }
  }
  grid_->setFocus();
}

void TDataSentakuBox::ShareGet() {
  const TDataListRec* shown = model_->record(currentLine());
  if (!shown || ctl_->clientMode()) return;
  TDataSentakuRec row;
  // The current line may be a child row; the exchange works on the parent with the same REC. A
  // copy is taken because it is changed below and the list is reloaded afterwards.
  for (const TDataSentakuRec& p : ctl_->Rows())
    if (p.REC == shown->REC) row = p;
  if (row.REC == 0) return;

  if (row.NETDRIVE == 1) {
    if (showMessage(QStringLiteral("共有データの取得を行います。よろしいですか？"),
                    PromptIcon::Question, PromptButtons::YesNo) != PromptResult::Yes)
      return;
    const int got =
        underProgress(QStringLiteral("共有データ受信中"), QStringLiteral("共有データから受信中…"),
                      [&] { return ctl_->ReceiveSharedData(row, false); });
    // Only a receive that did not return 1 sets the share status in the local folder, and only if
    // that folder exists. An error here is ignored, as the list is loaded again in either case.
    if (got != 1) {
      try {
        TDataInfomation di;
        di.ConnectMode = 0;
        if (std::filesystem::is_directory(row.LocalPath)) di.SetShareStatus(row.LocalPath, 1);
      } catch (...) {
      }
    }
    reloadAndSelect(row.REC);
    return;
  }
  // A local row that already holds data is never received into, so its data cannot be overwritten.
  if (!IsNoDataName(row.ENTTEXT)) {
    showMessage(QStringLiteral("選択したフォルダには既にデータが登録されています。\r"),
                PromptIcon::Information);
    return;
  }
  // An empty row: a share folder is chosen and received into it.
  hide();
  // This window is hidden at this point, so the box is given the parent widget instead.
  TServerSentakuBox box(StoredBytesToPath(operatorSettings().lastShareRoot), parentWidget());
  const bool chosen = box.exec() == QDialog::Accepted;
  if (chosen) {
    // The folder is remembered for next time only if its name can be written in CP932; if not, the
    // former one stays and the receive goes on all the same.
    if (const std::optional<std::string> root =
            cp932::tryEncode(QFile::decodeName(box.shareRoot().c_str()))) {
      operatorSettings().lastShareRoot = *root;
      fnPutSysDef();
    }
    const std::int32_t rec = row.REC;
    row.NETDRIVE = 1;
    row.PASNAME = PathToStoredBytes(box.chosenFolder());
    row.ENTTEXT = box.chosenName();
    row.DisplayName = box.chosenName();
    // Worked out last, because the whole row is passed in and must already carry the new folder
    // name.
    row.LocalPath = ctl_->ResolveLocalPath(row);
    // A failed receive sets free only a share that it took itself (see ReceiveSharedData).
    underProgress(QStringLiteral("共有データ受信中"), QStringLiteral("共有データから受信中…"),
                  [&] { return ctl_->ReceiveSharedData(row, false); });
    reloadAndSelect(rec);
  }
  show();
}

void TDataSentakuBox::ShareStore() {
  const int line = currentLine();
  const TDataListRec* shown = model_->record(line);
  if (!shown || ctl_->clientMode()) return;
  TDataSentakuRec row;
  for (const TDataSentakuRec& p : ctl_->Rows())
    if (p.REC == shown->REC) row = p;
  // Only a row that is shared and has been received here can be stored back; this repeats the
  // button's rule for calls that do not come from the button.
  if (row.REC == 0 || row.NETDRIVE != 1 || row.KYOYULOCK != 1) return;
  // The same check and the same store back as the wizard's and kaldeo-export's automatic
  // ones: a copy that cannot be opened or fails the data check never goes to the share.
  TSharedDataExchange exchange;
  const std::optional<TSharedPathInfo> info = exchange.ConvertPath(row.LocalPath);
  if (!info) {
    showMessage(QStringLiteral("共有データパスの変換に失敗しました。"), PromptIcon::Warning);
    return;
  }
  // The steps hand the question and the progress window to the store back as functions, so it can
  // do its checks and the sending without knowing this dialog.
  TStoreBackSteps steps;
  steps.automatic = false;
  steps.confirm = [] {
    return showMessage(QStringLiteral("共有データの保管を行います。よろしいですか？"),
                       PromptIcon::Question, PromptButtons::YesNo) == PromptResult::Yes;
  };
  steps.around = [this](const std::function<int()>& send) {
    return underProgress(QStringLiteral("共有データ送信中"), QStringLiteral("共有データへ送信中…"),
                         send);
  };
  const TStoreBackResult res =
      StoreBackSharedData(DM(), exchange, systemDef().hostName, *info, steps);
  // A store back that went through stays silent, and so does one that ended without an outcome
  // text.
  if (res.sent != 1 && !res.outcome.isEmpty()) {
    // Damaged parts: the framework's message with its lines of advice.
    if (res.unsound)
      showSplitMessage(res.message, PromptIcon::Error);
    else
      showMessage(res.message, PromptIcon::Warning);
  }
  reloadAndSelect(row.REC);
}

// Registers a function that makes a new dialog for each request, so no conditions or search are
// carried over from one dialog object to the next.
void RegisterDataSentakuBox() {
  RegisterModule(QString::fromLatin1(kDataSentakuModuleName),
                 [] { return std::make_unique<TDataSentakuBox>(); });
}

namespace {
// The dialog registers itself when its unit is initialised.
const bool g_registered = (RegisterDataSentakuBox(), true);
}  // namespace
