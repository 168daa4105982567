// Period balances of a range and the aggregation rules of the balance sheet.
#include <QString>
#include <map>
#include <optional>
#include <stdexcept>

#include "aggregation/BalanceEngine.h"
#include "aggregation/DataErrorText.h"
#include "aggregation/SortKeys.h"
#include "database/ErrorReport.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {

// Both bounds are exclusive, so a code equal to a bound lies outside the interval.
struct SlotInterval {
  int slot;
  const char* above;
  const char* below;
};

// Tried in this order; the first open interval containing GROUPM2 wins (this matters only for
// "5800" < code < "5830", which belongs to slot 34). "3330".."3380" (retained earnings "3340")
// and "5780".."5790" lie in no slot.
constexpr SlotInterval kGeneralLayout[] = {
    {1, "1000", "1120"},  {2, "1120", "1180"},  {3, "1180", "1280"},  {4, "1280", "1380"},
    {5, "1380", "1390"},  {6, "1390", "1580"},  {7, "1580", "1680"},  {8, "1680", "1780"},
    {9, "1780", "1790"},  {10, "1790", "1880"}, {11, "1880", "1900"}, {12, "1900", "2180"},
    {13, "2180", "2280"}, {14, "2280", "2380"}, {15, "2380", "2800"}, {16, "2800", "3180"},
    {17, "3180", "3210"}, {18, "3210", "3270"}, {19, "3270", "3280"}, {20, "3280", "3310"},
    {21, "3310", "3330"}, {23, "3380", "3480"}, {24, "3480", "3580"}, {25, "3580", "3680"},
    {26, "3680", "3800"}, {27, "3800", "3900"}, {28, "3900", "4800"}, {29, "4800", "5250"},
    {30, "5250", "5400"}, {31, "5400", "5580"}, {32, "5580", "5680"}, {46, "5680", "5688"},
    {33, "5688", "5780"}, {34, "5790", "5830"}, {36, "5800", "5900"}, {37, "5900", "6180"},
    {38, "6180", "6200"}, {39, "6200", "7180"}, {40, "7180", "7280"}, {41, "7280", "7300"},
    {42, "7300", "8180"}, {43, "8180", "8280"}, {44, "8280", "8290"}, {45, "8290", "8400"},
};

// Compared with GROUPM2. The code lies in no interval of the layout, so the account reaches slot
// 21 only through the explicit addition at the end of generalGroupWork.
const std::string kRetainedEarningsGroup = "3340";

// Classes 1 and 4 grow on the debit side; every other value, known or not, is treated as growing
// on the credit side.
bool ownSideIsDebit(std::int32_t taishaku) { return taishaku == 1 || taishaku == 4; }

// Debit 300 and credit 120 give 180 for class 1 and -180 for class 2.
Currency ownMovement(std::int32_t taishaku, Currency debit, Currency credit) {
  return ownSideIsDebit(taishaku) ? debit - credit : credit - debit;
}

// +1 / -1 inside a group total; 0 for a class outside 1..4.
int groupSign(std::int32_t taishaku) {
  // Differs from ownSideIsDebit on purpose of the total: classes 3 and 4 are deducted from or
  // added to a group against their own side. Class 3 with 500 and class 4 with 80 in one group
  // give 420.
  switch (taishaku) {
    case 1:
    case 3:
      return 1;
    case 2:
    case 4:
      return -1;
    default:
      return 0;
  }
}

Currency signedAmount(int sign, Currency a) {
  if (sign > 0) return a;
  if (sign < 0) return -a;
  return Currency();
}

// Must run before computeRange, which adds the period amounts onto KARIGOKEI and KASIGOKEI.
template <typename Rec>
void clearRange(Rec& r) {
  r.ZENZAN = r.KARIGOKEI = r.KASIGOKEI = r.ZANDAKA = Currency();
}

// ZENZAN is the opening balance carried forward to the start of the range, ZANDAKA the balance at
// its end. Class 1, opening 1000, each period debit 100 and credit 40, range 4 to 6: ZENZAN is
// 1000 + 3 * 60 = 1180, the range has debit 300 and credit 120, and ZANDAKA is 1360. With
// excludeOpening ZENZAN is 0 and ZANDAKA is only the movement, 180.
template <typename Rec>
void computeRange(Rec& r, std::int32_t taishaku, bool excludeOpening, int from, int to) {
  r.ZENZAN = excludeOpening ? Currency() : r.KAISIZAN;
  if (!excludeOpening) {
    for (int k = 1; k < from && k <= kPeriodCount; ++k) {
      r.ZENZAN += ownMovement(taishaku, r.KAR[k], r.KAS[k]);
    }
  }
  // Clamped at both ends, so a range of 0 to 17 reads periods 1 to 16 and never leaves the arrays.
  for (int k = std::max(from, 1); k <= to && k <= kPeriodCount; ++k) {
    r.KARIGOKEI += r.KAR[k];
    r.KASIGOKEI += r.KAS[k];
  }
  r.ZANDAKA = r.ZENZAN + ownMovement(taishaku, r.KARIGOKEI, r.KASIGOKEI);
}

void addToGroup(TBALANCE& slot, const TBALANCE& acc) {
  // Debit and credit are added without a sign; only the two balances take it. An account of an
  // unknown class therefore adds its debit and credit but no balance. The slot's TAISHAKU is that
  // of the last account added.
  const int sign = groupSign(acc.TAISHAKU);
  slot.KARIGOKEI += acc.KARIGOKEI;
  slot.KASIGOKEI += acc.KASIGOKEI;
  slot.TAISHAKU = acc.TAISHAKU;
  slot.ZENZAN += signedAmount(sign, acc.ZENZAN);
  slot.ZANDAKA += signedAmount(sign, acc.ZANDAKA);
}

// Holds copies of the amounts, so a sum is complete before setFour overwrites any slot.
struct Four {
  Currency ZENZAN, KARIGOKEI, KASIGOKEI, ZANDAKA;
};

Four fourOf(const TBALANCE& e) { return Four{e.ZENZAN, e.KARIGOKEI, e.KASIGOKEI, e.ZANDAKA}; }

void setFour(TBALANCE& e, const Four& f) {
  e.ZENZAN = f.ZENZAN;
  e.KARIGOKEI = f.KARIGOKEI;
  e.KASIGOKEI = f.KASIGOKEI;
  e.ZANDAKA = f.ZANDAKA;
}

Four sumOf(const TBalanceTable& t, std::initializer_list<int> slotList) {
  Four f;
  for (int s : slotList) {
    f.ZENZAN += t[s].ZENZAN;
    f.KARIGOKEI += t[s].KARIGOKEI;
    f.KASIGOKEI += t[s].KASIGOKEI;
    f.ZANDAKA += t[s].ZANDAKA;
  }
  return f;
}

// Every entry is cleared, group slots included, so a second calculation on the same table does not
// add to the first. Only accounts are then computed; the slots stay at zero for the group work.
void computeAccounts(TBalanceTable& t, int firstAccount, bool excludeOpening, int from, int to) {
  for (TBALANCE& e : t) {
    clearRange(e);
    for (THOJOUTIWAKE& h : e.HOJO) clearRange(h);
  }
  for (std::size_t i = static_cast<std::size_t>(firstAccount); i < t.size(); ++i) {
    TBALANCE& e = t[i];
    computeRange(e, e.TAISHAKU, excludeOpening, from, to);
    // A sub-account has no class of its own and follows that of its account.
    for (THOJOUTIWAKE& h : e.HOJO) computeRange(h, e.TAISHAKU, excludeOpening, from, to);
  }
}

void generalGroupWork(const TAggregationFacts& facts, TBalanceTable& t) {
  const auto first = static_cast<std::size_t>(kGeneralFirstAccountIndex);
  // The retained-earnings account gets the figure that balances the balance sheet, so its
  // own figures are dropped first. With two such accounts the later one takes the figure.
  std::size_t r = 0;
  for (std::size_t i = first; i < t.size(); ++i) {
    if (t[i].GROUPM2 == kRetainedEarningsGroup) {
      t[i].ZENZAN = Currency();
      t[i].ZANDAKA = Currency();
      r = i;
    }
  }
  for (std::size_t i = first; i < t.size(); ++i) {
    const int slot = GeneralGroupSlot(t[i].GROUPM2);
    if (slot != 0) addToGroup(t[slot], t[i]);
  }
  // The order matters, as each total reads slots finished before it: slot 2 takes in slot 1, slot
  // 5 then sums 2, 3 and 4, and slot 11 needs 5 and 9. setFour replaces the former content of the
  // total slots.
  const Four s1 = fourOf(t[1]);
  Four s2 = fourOf(t[2]);
  s2.ZENZAN += s1.ZENZAN;
  s2.KARIGOKEI += s1.KARIGOKEI;
  s2.KASIGOKEI += s1.KASIGOKEI;
  s2.ZANDAKA += s1.ZANDAKA;
  setFour(t[2], s2);
  setFour(t[5], sumOf(t, {2, 3, 4}));
  setFour(t[9], sumOf(t, {6, 7, 8}));
  setFour(t[11], sumOf(t, {5, 9, 10}));
  setFour(t[15], sumOf(t, {12, 13, 14}));
  setFour(t[19], sumOf(t, {17, 18}));

  if (facts.dataType != 1) return;
  // Entry 0 takes the figure when the data has no retained-earnings account: no account changes.
  TBALANCE& re = t[r];
  // The difference between slot 11 and these eight slots becomes the account's balance. Slot 21 is
  // one of the eight, so adding the figure to it below makes their sum equal to slot 11.
  const Four liabilities = sumOf(t, {15, 16, 19, 20, 21, 23, 24, 25});
  re.ZENZAN = t[11].ZENZAN - liabilities.ZENZAN;
  re.ZANDAKA = t[11].ZANDAKA - liabilities.ZANDAKA;
  // The credit is derived so that opening plus credit minus debit gives the balance: opening 100,
  // balance 130 and debit 5 give credit 35.
  re.KASIGOKEI = re.ZANDAKA - re.ZENZAN + re.KARIGOKEI;
  const Four add = fourOf(re);
  TBALANCE& s21 = t[21];
  s21.ZENZAN += add.ZENZAN;
  s21.KARIGOKEI += add.KARIGOKEI;
  s21.KASIGOKEI += add.KASIGOKEI;
  s21.ZANDAKA += add.ZANDAKA;
  // The further section and profit totals, ratios and profit-line labels serve reports this
  // program does not make; they change no account and are left out.
}

// Each slot collects the accounts strictly between the code of the previous filled slot and its
// own. The codes must rise with the slot number; a slot without a code is skipped and leaves the
// lower bound where it was. With codes 1280 and 1380 in neighbouring slots, account group 1300
// goes to the second.
void medicalGroupTotals(TBalanceTable& t) {
  std::string previous = "1000";
  const auto first = static_cast<std::size_t>(kMedicalFirstAccountIndex);
  for (int slot = 1; slot <= 53; ++slot) {
    const std::string code = t[slot].GROUPM1;
    if (code.empty()) continue;
    for (std::size_t i = first; i < t.size(); ++i) {
      const std::string& g = t[i].GROUPM1;
      if (compareSortKeys(g, previous) > 0 && compareSortKeys(g, code) < 0)
        addToGroup(t[slot], t[i]);
    }
    previous = code;
  }
}

bool isMedicalTotalLineCode(const std::string& g) {
  static const char* const kCodes[] = {"3480", "6950", "7300", "8300", "9280", "9380", "9600"};
  for (const char* c : kCodes) {
    if (g == c) return true;
  }
  return false;
}

// The accounts and lines of the seven total-line codes carry the name of their total line,
// chosen by the sign of their balance.
void medicalNames(TBalanceSource& source, TBalanceTable& t, std::int32_t jigyou) {
  // Keeps missing labels too, so each code is asked for at most once per call.
  std::map<std::string, std::optional<TTotalLabel>> labels;
  const std::string igyou = sjis::fromUtf8("医業");
  const std::string jigyouWord = sjis::fromUtf8("事業");
  for (TBALANCE& e : t) {
    if (!isMedicalTotalLineCode(e.GROUPM1)) continue;
    auto it = labels.find(e.GROUPM1);
    if (it == labels.end()) {
      it = labels.emplace(e.GROUPM1, source.readMedicalTotalLabel(jigyou, e.GROUPM1)).first;
    }
    if (!it->second) continue;
    const TTotalLabel& l = *it->second;
    // The minus name needs both MODIFY 1 and a negative balance. This is why the names are set
    // after the group totals.
    std::string name = (l.MODIFY == 1 && e.ZANDAKA.isNegative()) ? l.MINUSNAME : l.PLUSNAME;
    if (jigyou == 0 || jigyou == 255) name = sjis::replaceAll(name, igyou, jigyouWord);
    e.KNAME = name;
  }
}

}  // namespace

// Code 1130 gives slot 2, since it lies between 1120 and 1180. Code 1120 is a bound of slots 1 and
// 2 and gives 0, the value for no slot.
int GeneralGroupSlot(const std::string& groupM2) {
  for (const SlotInterval& s : kGeneralLayout) {
    if (compareSortKeys(groupM2, s.above) > 0 && compareSortKeys(groupM2, s.below) < 0) {
      return s.slot;
    }
  }
  return 0;
}

// Works on a table filled by ReadTrialBalance and can be repeated with another range. Computes the
// accounts first, then the group totals, then the medical names. When it returns false, only the
// names are incomplete; the amounts and totals are already in the table.
bool CalcPeriodBalances(const TAggregationFacts& facts, TBalanceSource& source,
                        TBalanceTable& balances, std::int32_t excludeOpening,
                        std::int32_t rangeKind, std::int32_t from, std::int32_t to,
                        std::int32_t jigyou, std::vector<Currency>* ownBalances) {
  if (rangeKind != 0) throw std::invalid_argument("CalcPeriodBalances: unknown range kind");
  const bool medical = facts.medicalMode;
  if (balances.size() < static_cast<std::size_t>(GetBalanceCapacity(medical))) {
    throw std::invalid_argument("CalcPeriodBalances: table smaller than its capacity");
  }
  if (medical) {
    // An unknown value is reported but does not stop the calculation: it goes on with 16.
    switch (jigyou) {
      case 0:
      case 1:
      case 2:
      case 4:
      case 8:
      case 16:
      case 255:
        break;
      default:
        showMessage(QStringLiteral("事業区分の設定が必要です。"), PromptIcon::Error);
        jigyou = 16;
    }
  }
  // Periods outside 1..16 count as having no amounts.
  if (from < 1 || to > kPeriodCount) {
    showMessage(QStringLiteral("期間番号は「1～16」です。 [%1-%2]").arg(from).arg(to),
                PromptIcon::Error);
  }
  computeAccounts(balances, firstAccountIndex(medical), excludeOpening == 1, from, to);
  // Taken before the group work, so it holds the retained-earnings account's own balance, which
  // generalGroupWork replaces. Indexes match the table, and the group slots are zero here.
  if (ownBalances != nullptr) {
    ownBalances->resize(balances.size());
    for (std::size_t i = 0; i < balances.size(); ++i) (*ownBalances)[i] = balances[i].ZANDAKA;
  }
  if (!medical) {
    generalGroupWork(facts, balances);
    return true;
  }
  medicalGroupTotals(balances);
  try {
    medicalNames(source, balances, jigyou);
  } catch (const fb::FbError& e) {
    // A stop signal leaves by exception at this point, so no error box appears for it.
    platform::throwIfStopRequested();  // cancelled by a stop signal
    reportReadError(e, QStringLiteral("合計名称読込"));
    return false;
  } catch (const TBalanceDataError& e) {
    showMessage(dataErrorText(QStringLiteral("合計名称読込"), e.what()), PromptIcon::Error);
    return false;
  }
  return true;
}
