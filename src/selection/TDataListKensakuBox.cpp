/*
 * Builds the search dialog from the conditions in use and the loaded rows, and turns its widgets
 * back into one condition record on OK. The constructor gives each list an unset entry first and
 * keeps the value to store in the item's data, so accept() reads that data and never a caption.
 * result_ starts as a copy of the given conditions and is replaced only after the write has
 * succeeded; after a cancel the caller still finds the starting conditions in it.
 */
#include "selection/TDataListKensakuBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <set>

#include "database/AccInf.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "selection/TDataSyosaiInfoBox.h"

namespace {

constexpr int kCodeChars = 8;  // the code column holds ten; the dialog takes eight
QString decoded(const std::string& s) { return cp932::tryDecode(s).value_or(QString()); }

// A value the list does not offer falls back to index 0, the unset entry that each of the three
// lists adds first.
void selectData(QComboBox* box, const QVariant& value) {
  const int i = box->findData(value);
  box->setCurrentIndex(i >= 0 ? i : 0);
}

}  // namespace

// Sort order, CodeType, VerMode and JyokenUse do not count here, as none of them narrows the list
// alone. A code of blanks counts as no code.
bool TDataListKensakuBox::HasConditions(const TDataKensakuRec& c) {
  return c.DataType != 0 || !c.DataName.empty() || c.Tanto != 0 || !c.DataVer.empty() ||
         !QString::fromStdString(c.DataCode).trimmed().isEmpty();
}

TDataListKensakuBox::TDataListKensakuBox(const TDataKensakuRec& current,
                                         const TDataSentakuRecArray& rows, QWidget* parent)
    : QDialog(parent), result_(current) {
  setObjectName(QStringLiteral("TDataListKensakuBox"));
  setWindowTitle(QStringLiteral("検索条件の設定"));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  top->addLayout(form);

  code_ = new QLineEdit(QString::fromStdString(current.DataCode), this);
  code_->setObjectName(QStringLiteral("Code"));
  code_->setMaxLength(kCodeChars);
  // Codes are ASCII in the data list.
  code_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,%1}").arg(kCodeChars)), code_));
  form->addRow(QStringLiteral("コード(&C):"), code_);

  kind_ = new QComboBox(this);
  kind_->setObjectName(QStringLiteral("DataKind"));
  kind_->addItem(QStringLiteral("（指定なし）"), 0);
  for (int k = 1; k <= 3; ++k) kind_->addItem(DataTypeName(k), k);
  // One entry for two kinds at once. Its value is negative, so it cannot collide with the kinds 1
  // to 3, and HasConditions() counts it because it tests for anything but 0.
  kind_->addItem(QStringLiteral("%1・%2").arg(DataTypeName(1), DataTypeName(3)), -13);
  selectData(kind_, current.DataType);
  form->addRow(QStringLiteral("データ区分(&K):"), kind_);

  name_ = new QLineEdit(decoded(current.DataName), this);
  name_->setObjectName(QStringLiteral("ListName"));
  name_->setMaxLength(kListNameBytes);
  // The limit is in CP932 bytes, where a full-width character takes two, while setMaxLength()
  // counts characters. setText() emits textChanged again; that second pass finds nothing more to
  // cut, which ends the recursion.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QString cut = CutToCp932Bytes(text, kListNameBytes);
    if (cut != text) name_->setText(cut);
  });
  form->addRow(QStringLiteral("データリスト名(&N):"), name_);

  // Persons in charge and versions that rows of the list have.
  std::set<std::int32_t> tantos;
  // Pairs of numbers sort by value, so 9.1 comes before 10.0; as text the order would be reversed.
  std::set<std::pair<int, int>> versions;
  std::map<std::pair<int, int>, std::string> versionTexts;
  for (const TDataSentakuRec& r : rows) {
    if (IsNoDataName(r.ENTTEXT)) continue;
    if (r.TANTOU != 0) tantos.insert(r.TANTOU);
    versions.insert({r.VER_MAJOR, r.VER_MINOR1});
    if (!r.VER_TEXT.empty()) versionTexts[{r.VER_MAJOR, r.VER_MINOR1}] = r.VER_TEXT;
  }
  // The person in the current conditions is offered even when no row has him. Otherwise
  // selectData() would show the unset entry and OK would drop the condition unnoticed.
  if (current.Tanto != 0) tantos.insert(current.Tanto);
  tanto_ = new QComboBox(this);
  tanto_->setObjectName(QStringLiteral("Tanto"));
  tanto_->addItem(QStringLiteral("（指定なし）"), 0);
  const std::map<std::int32_t, std::string> names = ReadOperatorNames();
  for (std::int32_t t : tantos) {
    const auto it = names.find(t);
    tanto_->addItem(it == names.end() ? QString::number(t)
                                      : QStringLiteral("%1：%2").arg(t).arg(decoded(it->second)),
                    t);
  }
  selectData(tanto_, current.Tanto);
  form->addRow(QStringLiteral("担当者(&T):"), tanto_);

  version_ = new QComboBox(this);
  version_->setObjectName(QStringLiteral("Version"));
  version_->addItem(QStringLiteral("（指定なし）"), QString());
  for (const auto& [major, minor] : versions) {
    const QString value = QStringLiteral("%1.%2").arg(major).arg(minor);
    const auto t = versionTexts.find({major, minor});
    // The version text is shown only where it says more than the numbers: 5.2 with the text "5.2"
    // reads "5.2", with the text "5.20" it reads "5.20（5.2）".
    const QString label = t == versionTexts.end() || decoded(t->second) == value
                              ? value
                              : QStringLiteral("%1（%2）").arg(decoded(t->second), value);
    version_->addItem(label, value);
  }
  // As with the person in charge, a version that no row has is added so that it survives OK.
  if (!current.DataVer.empty() && version_->findData(QString::fromStdString(current.DataVer)) < 0)
    version_->addItem(QString::fromStdString(current.DataVer),
                      QString::fromStdString(current.DataVer));
  selectData(version_, QString::fromStdString(current.DataVer));
  form->addRow(QStringLiteral("データバージョン(&V):"), version_);

  everyTime_ = new QCheckBox(QStringLiteral("この検索条件を毎回有効にする(&E)"), this);
  everyTime_->setObjectName(QStringLiteral("EveryTime"));
  everyTime_->setChecked(current.JyokenUse != 0);
  top->addWidget(everyTime_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK(&O)"), this);
  ok->setObjectName(QStringLiteral("OkButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  code_->setFocus();
}

void TDataListKensakuBox::accept() {
  // Working on a copy keeps the fields this dialog does not show, such as the sort order, and
  // leaves result_ untouched when one of the returns below is taken.
  TDataKensakuRec r = result_;
  r.DataCode = code_->text().trimmed().toStdString();
  r.DataType = kind_->currentData().toInt();
  r.CodeType = 0;
  const std::optional<std::string> name = cp932::tryEncode(name_->text().trimmed());
  if (!name) {
    showMessage(QStringLiteral("データリスト名に使用できない文字が含まれています。"),
                PromptIcon::Warning);
    name_->setFocus();
    return;
  }
  r.DataName = *name;
  r.Tanto = tanto_->currentData().toInt();
  r.DataVer = version_->currentData().toString().toStdString();
  r.VerMode = 0;  // the stored conditions compare major.minor exactly
  r.JyokenUse = everyTime_->isChecked() ? 1 : 0;
  // The failure is reported by the write; the dialog stays for another try or a cancel.
  if (!WriteKensakuRec(r)) return;
  result_ = r;
  QDialog::accept();
}
