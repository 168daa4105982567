#include "checks/BalanceChecks.h"

#include <algorithm>

#include <QList>

#include "aggregation/SortKeys.h"
#include "database/Wareki.h"
#include "export/DataBlock.h"
#include "export/UtiwakesyoDataMake.h"
#include "platform/Cp932.h"
#include "platform/FiscalCalendar.h"

namespace {

// The account whose balance the retained-earnings step replaces in the general layout.
const std::string kRetainedEarningsGroup = "3340";

bool ownSideIsDebit(std::int32_t taishaku) { return taishaku == 1 || taishaku == 4; }

QString lenient(const std::string& bytes) { return cp932::decodeLenient(bytes); }

QString yen(Currency v) { return FormatYen(v) + QStringLiteral("円"); }

QString accountLabel(const QString& code, const QString& name) {
  return QStringLiteral("科目 %1 %2").arg(code, name);
}

QString taxText(std::int32_t tax) {
  return tax == 1 ? QStringLiteral("税抜き") : QStringLiteral("税込み");
}

struct AccountView {
  const TBALANCE* e = nullptr;
  Currency own;
  QString code, name;
  bool retainedEarnings = false;
};

// where() names the text in the finding; made only for a text that has a finding.
template <typename Where>
void checkCharacters(std::vector<TCheckFinding>& out, const QString& text, const Where& where,
                     const QString& code, const QString& name, const QString& subCode,
                     const QString& subName) {
  for (const TOutsideCharacter& c : CharactersOutsideJisX0208(text)) {
    TCheckFinding f;
    f.kind = TCheckKind::Characters;
    f.severity = TCheckSeverity::Warning;
    f.accountCode = code;
    f.accountName = name;
    f.subCode = subCode;
    f.subName = subName;
    f.text =
        QStringLiteral("%1の%2文字目「%3」はJIS X 0208にない文字です（電子申告で使えません）。")
            .arg(where())
            .arg(c.position)
            .arg(c.character);
    out.push_back(std::move(f));
  }
}

}  // namespace

int TBalanceCheckResult::warningCount() const {
  int n = 0;
  for (const TCheckFinding& f : findings) n += f.severity == TCheckSeverity::Warning ? 1 : 0;
  return n;
}

int TBalanceCheckResult::noteCount() const {
  return static_cast<int>(findings.size()) - warningCount();
}

QString FormatYen(Currency value) {
  const std::int64_t units = value.roundedUnits();
  const bool negative = units < 0;
  const unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(units)
                                          : static_cast<unsigned long long>(units);
  QString digits = QString::number(mag);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
  return negative ? QStringLiteral("-") + digits : digits;
}

QString CheckKindName(TCheckKind kind) {
  switch (kind) {
    case TCheckKind::BooksBalance:
      return QStringLiteral("books-balance");
    case TCheckKind::SubAccounts:
      return QStringLiteral("sub-accounts");
    case TCheckKind::Nature:
      return QStringLiteral("nature");
    case TCheckKind::Characters:
      return QStringLiteral("characters");
    case TCheckKind::Period:
      return QStringLiteral("period");
    case TCheckKind::TaxBasis:
      return QStringLiteral("tax-basis");
  }
  return {};
}

QString CheckSeverityName(TCheckSeverity severity) {
  return severity == TCheckSeverity::Warning ? QStringLiteral("warning") : QStringLiteral("note");
}

namespace {

// JIS X 0208 is rows 1-8 (lead bytes 0x81-0x84) and 16-84 (0x88-0x9F, 0xE0-0xEA). Row 13
// (0x87) holds NEC's symbols, 0xED-0xEE and 0xFA-0xFC the IBM extensions, 0xF0-0xF9
// user-defined characters; single bytes 0xA1-0xDF are half-width katakana.
bool outsideJis(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead >= 0xA1 && lead <= 0xDF;
  return (lead >= 0x85 && lead <= 0x87) || lead >= 0xEB;
}

}  // namespace

std::vector<TOutsideCharacter> CharactersOutsideJisX0208(const QString& text) {
  std::vector<TOutsideCharacter> out;
  // The encoder writes each character in the form the file carries, so a duplicate of a JIS
  // symbol comes back as the JIS one. One conversion for the whole text: each character
  // then is one or two bytes, in order.
  if (const std::optional<std::string> bytes = cp932::tryEncode(text)) {
    int position = 0;
    for (std::size_t i = 0; i < bytes->size();) {
      const std::size_t n =
          cp932::isLeadByte(static_cast<unsigned char>((*bytes)[i])) && i + 1 < bytes->size() ? 2
                                                                                              : 1;
      ++position;
      const std::string_view character(bytes->data() + i, n);
      if (outsideJis(character)) out.push_back({cp932::decode(character), position});
      i += n;
    }
    return out;
  }
  // Not all of it has a CP932 form (the save refuses such a text anyway): character by
  // character.
  int position = 0;
  for (const char32_t c : text.toUcs4()) {
    ++position;
    const QString one = QString::fromUcs4(&c, 1);
    const std::optional<std::string> b = cp932::tryEncode(one);
    if (!b || b->empty() || outsideJis(*b)) out.push_back({one, position});
  }
  return out;
}

bool IncludesClosingEntries(int endSlot, int lastSlot) { return endSlot >= lastSlot; }

QString SlotInWords(int slot, int lastSlot, TDate fiscalYearStart, int closingDay) {
  // The closing slot of a shortened year may fall on a month's cell; its month is the one
  // before it, as in the summary's period line.
  const int monthSlot = (slot == lastSlot && slot > 0) ? slot - 1 : slot;
  const TDate month =
      fiscal::closingDate(fiscal::fiscalMonthOfSlot(monthSlot) - 1, closingDay, fiscalYearStart);
  QString text = FormatDateKanji(u"yyyy年m月", kEraTextName, month);
  text.remove(QLatin1Char(' '));
  if (slot == lastSlot) return text + QStringLiteral("の決算期間");
  if (slot == 3 || slot == 7 || slot == 11) return text + QStringLiteral("の調整期間");
  return text;
}

TBalanceCheckResult RunBalanceChecks(const TZaimuDataLoad& load, const TCheckContext& context) {
  return RunBalanceChecks(load.balanceTable, load.sortTable, load.ownBalances, context);
}

TBalanceCheckResult RunBalanceChecks(const TBalanceTable& balances, const TSortTable& sort,
                                     const std::vector<Currency>& ownBalances,
                                     const TCheckContext& ctx) {
  TBalanceCheckResult r;
  std::vector<AccountView> accounts;
  accounts.reserve(sort.size());
  for (const TQSORT& s : sort) {
    if (s.BALNO < 0 || static_cast<std::size_t>(s.BALNO) >= balances.size()) continue;
    const auto i = static_cast<std::size_t>(s.BALNO);
    const TBALANCE& e = balances[i];
    if (e.KCODE.empty()) continue;
    AccountView a;
    a.e = &e;
    a.own = i < ownBalances.size() ? ownBalances[i] : e.ZANDAKA;
    a.code = lenient(e.USERCODE);
    a.name = lenient(TrimKamokuName(e.KNAME));
    a.retainedEarnings = !ctx.medicalMode && e.GROUPM2 == kRetainedEarningsGroup;
    accounts.push_back(a);

    r.rows.push_back(
        TBalanceRow{a.code, a.name, {}, {}, false, SignedZandaka(e.ZANDAKA, e.TAISHAKU)});
    ++r.accountCount;
    for (const THOJOUTIWAKE& h : e.HOJO) {
      r.rows.push_back(TBalanceRow{a.code, a.name, lenient(h.HCODE),
                                   lenient(TrimKamokuName(h.HNAME)), true,
                                   SignedZandaka(h.ZANDAKA, e.TAISHAKU)});
      ++r.subAccountCount;
    }
  }
  std::vector<TCheckFinding>& out = r.findings;

  // Books balance: every account on the side its class gives, before the plug.
  Currency debit, credit;
  for (const AccountView& a : accounts) (ownSideIsDebit(a.e->TAISHAKU) ? debit : credit) += a.own;
  if (debit != credit) {
    TCheckFinding f;
    f.kind = TCheckKind::BooksBalance;
    f.severity = TCheckSeverity::Warning;
    f.amounts = {{QStringLiteral("debit"), debit},
                 {QStringLiteral("credit"), credit},
                 {QStringLiteral("difference"), debit - credit}};
    f.text = QStringLiteral("貸借が一致しません。借方残高合計 %1、貸方残高合計 %2、差額 %3。")
                 .arg(yen(debit), yen(credit), yen(debit - credit));
    out.push_back(std::move(f));
  }

  // Sub-accounts: they must add up to their account, and nothing may be booked beside them.
  for (const AccountView& a : accounts) {
    if (a.e->HOJO.empty() || a.retainedEarnings) continue;
    Currency sum;
    for (const THOJOUTIWAKE& h : a.e->HOJO) sum += h.ZANDAKA;
    if (sum != a.own) {
      TCheckFinding f;
      f.kind = TCheckKind::SubAccounts;
      f.severity = TCheckSeverity::Warning;
      f.accountCode = a.code;
      f.accountName = a.name;
      f.amounts = {{QStringLiteral("account"), a.own},
                   {QStringLiteral("sub-accounts"), sum},
                   {QStringLiteral("difference"), a.own - sum}};
      f.text = QStringLiteral("%1の残高 %2 と補助科目の合計 %3 が一致しません（差額 %4）。")
                   .arg(accountLabel(a.code, a.name), yen(a.own), yen(sum), yen(a.own - sum));
      out.push_back(std::move(f));
    }
    for (const THOJOUTIWAKE& h : a.e->HOJO) {
      if (!sjis::trimAscii(h.HCODE).empty() || h.ZANDAKA.isZero()) continue;
      TCheckFinding f;
      f.kind = TCheckKind::SubAccounts;
      f.severity = TCheckSeverity::Warning;
      f.accountCode = a.code;
      f.accountName = a.name;
      f.subName = lenient(TrimKamokuName(h.HNAME));
      f.amounts = {{QStringLiteral("remainder"), h.ZANDAKA}};
      f.text = QStringLiteral("%1に補助科目なしで計上された残高 %2 があります。")
                   .arg(accountLabel(a.code, a.name), yen(h.ZANDAKA));
      out.push_back(std::move(f));
    }
  }

  // Nature: a balance on the wrong side of the account's class.
  for (const AccountView& a : accounts) {
    if (a.retainedEarnings || !a.own.isNegative()) continue;
    const bool debitSide = ownSideIsDebit(a.e->TAISHAKU);
    TCheckFinding f;
    f.kind = TCheckKind::Nature;
    f.severity = TCheckSeverity::Warning;
    f.accountCode = a.code;
    f.accountName = a.name;
    f.amounts = {{QStringLiteral("balance"), a.own}};
    f.text = QStringLiteral("%1が%2残高 %3 です（本来は%4残高の科目です）。")
                 .arg(accountLabel(a.code, a.name),
                      debitSide ? QStringLiteral("貸方") : QStringLiteral("借方"), yen(-a.own),
                      debitSide ? QStringLiteral("借方") : QStringLiteral("貸方"));
    out.push_back(std::move(f));
  }

  // Characters the electronic filing system refuses; the file keeps them as they are.
  checkCharacters(out, ctx.companyName,
                  [&] { return QStringLiteral("会社名「%1」").arg(ctx.companyName); }, {}, {}, {},
                  {});
  std::size_t row = 0;
  for (const AccountView& a : accounts) {
    checkCharacters(out, a.name,
                    [&] { return accountLabel(a.code, a.name) + QStringLiteral("の科目名"); },
                    a.code, a.name, {}, {});
    ++row;
    for (std::size_t h = 0; h < a.e->HOJO.size(); ++h, ++row) {
      const TBalanceRow& sub = r.rows[row];
      checkCharacters(
          out, sub.subName,
          [&] {
            return QStringLiteral("%1 補助 %2 %3の補助名")
                .arg(accountLabel(a.code, a.name), sub.subCode, sub.subName);
          },
          a.code, a.name, sub.subCode, sub.subName);
    }
  }

  // Period: the closing entries lie in the closing slot, the last slot of the year (period
  // 16 for a twelve-month year; for a shortened year the adjustment slot of its last
  // quarter, while the range then also reaches period 16). A range ending before that slot
  // leaves them out.
  if (!IncludesClosingEntries(ctx.endSlot, ctx.lastSlot)) {
    TCheckFinding f;
    f.kind = TCheckKind::Period;
    f.severity = TCheckSeverity::Note;
    f.text = QStringLiteral("集計が%1で終わり、%2の前のため、決算整理仕訳は含まれていません。")
                 .arg(SlotInWords(ctx.endSlot, ctx.lastSlot, ctx.fiscalYearStart, ctx.closingDay),
                      SlotInWords(ctx.lastSlot, ctx.lastSlot, ctx.fiscalYearStart, ctx.closingDay));
    out.push_back(std::move(f));
  } else {
    const int closing = fiscal::closingPeriod(ctx.lastSlot);
    bool closingEntries = false;
    for (const AccountView& a : accounts) {
      for (const int k : {closing, static_cast<int>(kPeriodCount)})
        closingEntries = closingEntries || !a.e->KAR[k].isZero() || !a.e->KAS[k].isZero();
    }
    if (!closingEntries) {
      TCheckFinding f;
      f.kind = TCheckKind::Period;
      f.severity = TCheckSeverity::Note;
      f.text = QStringLiteral("決算期間を含めて集計しますが、決算期間に仕訳が1件もありません。");
      out.push_back(std::move(f));
    }
  }

  if (ctx.tax != ctx.dataSetTax) {
    TCheckFinding f;
    f.kind = TCheckKind::TaxBasis;
    f.severity = TCheckSeverity::Note;
    f.text = QStringLiteral("消費税計算区分（%1）がデータの設定（%2）と異なります。")
                 .arg(taxText(ctx.tax), taxText(ctx.dataSetTax));
    out.push_back(std::move(f));
  }
  return r;
}
