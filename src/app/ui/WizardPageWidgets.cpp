/*
 * Builds the five wizard pages as plain widgets at fixed pixel positions; apart from filling and
 * counting the rows of page 2, they hold no logic. Each page sets an object name from page1 to
 * page5, which is the key TxWizard uses to find, activate or remove it. The controls are children
 * of their page or of a group box on it, so Qt deletes them with the page and the member pointers
 * own nothing. Texts left empty here are for the user of the page to fill in.
 */
#include "app/ui/WizardPageWidgets.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "controls/TxKikanPanel16.h"

namespace {

// Leaves one kPageMargin free on either side of a page 673 pixels wide.
constexpr int kContentWidth = 673 - 2 * kPageMargin;

// The label is owned by its parent, so callers may drop the returned pointer. Word wrap stays off:
// a text of several lines must bring its own line breaks and fit the given height.
QLabel* label(QWidget* parent, const QString& text, int top, int height = 16) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(kPageMargin, top, kContentWidth, height);
  return l;
}

}  // namespace

TPage1Intro::TPage1Intro(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page1"));
  upper = label(this, {}, kPageMargin, 36);
  upper->setObjectName(QStringLiteral("MemoUpper"));
  // QLabel centres text vertically by default; aligned to the top, a short text starts at the same
  // place as a long one.
  upper->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lower = label(this, {}, kPageMargin + 56, 160);
  lower->setObjectName(QStringLiteral("MemoLower"));
  lower->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TPage2Data::TPage2Data(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page2"));
  caption = label(this, {}, kPageMargin);
  caption->setObjectName(QStringLiteral("LabelPage2"));
  selectButton = new QPushButton(QStringLiteral("データ選択を開く(&D)"), this);
  selectButton->setObjectName(QStringLiteral("ButtonDataSelect"));
  selectButton->setGeometry(kPageMargin, kPageMargin + 28, 130, 25);
  list = new QTreeWidget(this);
  list->setObjectName(QStringLiteral("listDataInfo"));
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("項目"), QStringLiteral("内容")});
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The first column cannot be dragged. Turning off the stretch of the last section lets the
  // second keep its 261 pixels; the list is 150 + 261 + 6 = 417 wide.
  list->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  list->header()->setStretchLastSection(false);
  list->setColumnWidth(0, 150);
  list->setColumnWidth(1, 261);
  list->setGeometry(kPageMargin, kPageMargin + 64, 150 + 261 + 6, 180);
  auto* footer = label(
      this,
      QStringLiteral("対象のデータが正しく指定されているか確認し、[次へ]をクリックしてください。"),
      330);
  footer->setObjectName(QStringLiteral("LabelFooter2"));
  setTabOrder(selectButton, list);
}

// Replaces the whole list, since clear() deletes the former items. Rows are expected as
// "key=value" and keep their order, duplicates included.
void TPage2Data::setRows(const QStringList& rows) {
  list->clear();
  for (const QString& row : rows) {
    // Only the first "=" separates: "A=B=C" gives key "A" and value "B=C". A row without one
    // becomes a key with an empty value.
    const qsizetype eq = row.indexOf(QLatin1Char('='));
    const QString key = eq < 0 ? row : row.left(eq);
    const QString value = eq < 0 ? QString() : row.mid(eq + 1);
    // Passing the list to the constructor appends the item at top level and hands it over to the
    // list, so rowCount() counts it and clear() frees it.
    new QTreeWidgetItem(list, {key, value});
  }
}

void TPage2Data::clearRows() { list->clear(); }

int TPage2Data::rowCount() const { return list->topLevelItemCount(); }

TPage3Conditions::TPage3Conditions(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page3"));
  label(this, QStringLiteral("計算条件を指定してください。"), kPageMargin);
  auto* period = new QGroupBox(QStringLiteral("計算対象期間"), this);
  period->setObjectName(QStringLiteral("GroupKikan"));
  period->setGeometry(kPageMargin, kPageMargin + 28, kContentWidth, 100);
  kikan = new TxKikanPanel16(period);
  kikan->setObjectName(QStringLiteral("PanelKikan"));
  kikan->setGeometry(12, 24, kContentWidth - 24, 60);
  kikan->setKikanMove(false);

  auto* tax = new QGroupBox(QStringLiteral("消費税計算区分"), this);
  tax->setObjectName(QStringLiteral("GroupTax"));
  tax->setGeometry(kPageMargin, kPageMargin + 140, 240, 56);
  zeikomi = new QRadioButton(QStringLiteral("税込み"), tax);
  zeikomi->setObjectName(QStringLiteral("RadioZeikomi"));
  zeikomi->setGeometry(16, 24, 90, 20);
  zeinuki = new QRadioButton(QStringLiteral("税抜き"), tax);
  zeinuki->setObjectName(QStringLiteral("RadioZeinuki"));
  zeinuki->setGeometry(120, 24, 90, 20);
  // Radio buttons with the same parent exclude each other, so from here on one of the two is
  // always chosen and the page has no undecided state.
  zeikomi->setChecked(true);

  label(this,
        QStringLiteral("計算条件が正しく指定されているか確認し、[次へ]をクリックしてください。"),
        330)
      ->setObjectName(QStringLiteral("LabelFooter3"));
  setTabOrder(kikan, zeikomi);
  setTabOrder(zeikomi, zeinuki);
}

TPage4File::TPage4File(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page4"));
  caption = label(this, {}, kPageMargin);
  caption->setObjectName(QStringLiteral("LabelPage4"));
  auto* group = new QGroupBox(QStringLiteral("中間ﾌｧｲﾙ"), this);
  group->setObjectName(QStringLiteral("GroupFile"));
  group->setGeometry(kPageMargin, kPageMargin + 28, kContentWidth, 60);
  edit = new QLineEdit(group);
  edit->setObjectName(QStringLiteral("EditFile"));
  // The field ends at kContentWidth - 96 and the button starts at kContentWidth - 89, which leaves
  // 7 pixels between them; change both widths together.
  edit->setGeometry(12, 24, kContentWidth - 24 - 84, 22);
  browse = new QPushButton(QStringLiteral("参照(&R)..."), group);
  browse->setObjectName(QStringLiteral("ButtonBrowse"));
  browse->setGeometry(kContentWidth - 12 - 77, 23, 77, 25);
  label(this,
        QStringLiteral(
            "中間ファイル名が正しく指定されているか確認し、[次へ]をクリックしてください。"),
        330)
      ->setObjectName(QStringLiteral("LabelFooter4"));
  setTabOrder(edit, browse);
}

TPage5Summary::TPage5Summary(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page5"));
  label(this, QStringLiteral("以上で設定が完了しました。"), kPageMargin);
  label(this, QStringLiteral("内容を確認し、よろしければ[完了]をクリックしてください。"),
        kPageMargin + 20);
  memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("MemoSummary"));
  memo->setReadOnly(true);
  // Long lines scroll sideways instead of breaking, so each line of the summary stays one line on
  // screen.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont fixed(QStringLiteral("ＭＳ ゴシック"));
  // When the named font is not installed, the hint and the fixed pitch steer Qt to another
  // monospaced one, so text aligned by character count keeps its columns.
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(13);
  memo->setFont(fixed);
  memo->setGeometry(kPageMargin, kPageMargin + 48, kContentWidth, 232);
  checkButton = new QPushButton(QStringLiteral("残高確認(&C)"), this);
  checkButton->setObjectName(QStringLiteral("ButtonBalanceCheck"));
  // Lines up with the memo's right edge and starts 4 pixels below it (48 + 232 = 280, against
  // 284).
  checkButton->setGeometry(kPageMargin + kContentWidth - 100, kPageMargin + 284, 100, 24);
  // Push buttons inside a dialog are auto-default; without this, Enter could start the balance
  // check in place of the dialog's intended button.
  checkButton->setAutoDefault(false);
  setTabOrder(memo, checkButton);
}
