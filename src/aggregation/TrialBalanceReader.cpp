// Reading the trial balance of the open data set into the balance and sort tables.
#include <QString>
#include <QStringList>
#include <algorithm>

#include "aggregation/BalanceEngine.h"
#include "aggregation/DataErrorText.h"
#include "aggregation/SortKeys.h"
#include "database/ErrorReport.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

// The smallest table CalcPeriodBalances accepts. ReadTrialBalance starts with at least this size,
// and readAccounts may grow it.
std::int32_t GetBalanceCapacity(bool medicalMode) {
  return medicalMode ? kMedicalCapacity : kGeneralCapacity;
}

namespace {

// Held as CP932 because they are compared with, and replaced in, strings that come from the
// database in that encoding.
struct Texts {
  std::string shihonkin = sjis::fromUtf8("資本金");
  std::string kikin = sjis::fromUtf8("基金");
  std::string ari = sjis::fromUtf8("有");
  std::string igyou = sjis::fromUtf8("医業");
  std::string jigyou = sjis::fromUtf8("事業");
  std::string rinji = sjis::fromUtf8("臨時");
  std::string tokubetu = sjis::fromUtf8("特別");
  std::string sonotaJigyou = sjis::fromUtf8("その他事業収益合計");
  std::string kikinGoukei = sjis::fromUtf8("基金合計");
  std::string junshisan = sjis::fromUtf8("純資産の部合計");
  std::string fusaiJunshisan = sjis::fromUtf8("負債純資産の部合計");
};

const Texts& texts() {
  static const Texts t;
  return t;
}

// BALNO starts as the entry's own index and moves with its key, so after sorting it still leads to
// the right balance entry. Entries that receive no key stay hidden.
void clearTables(TBalanceTable& balances, TSortTable& sort, std::size_t size) {
  balances.assign(size, TBALANCE{});
  sort.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    sort[i].SORTKEY = kEmptySortKey;
    sort[i].BALNO = static_cast<std::int32_t>(i);
  }
}

// Makes room for entry i: the capacity is only the size the table starts with.
void ensureEntry(TBalanceTable& balances, TSortTable& sort, std::size_t i) {
  while (balances.size() <= i) {
    sort.push_back(TQSORT{kEmptySortKey, static_cast<std::int32_t>(balances.size())});
    balances.emplace_back();
  }
}

bool ownSideIsDebit(std::int32_t taishaku) { return taishaku == 1 || taishaku == 4; }

// Serves accounts and sub-accounts alike. HENDO is the movement of a period and ZAN the running
// balance, both on the account's own side. Opening 1000 with debit 300 and credit 100 in period 1
// gives ZAN[1] = 1200 for class 1 and 800 for class 2.
template <typename Rec>
void fillAmounts(Rec& r, const TTrialBalanceRow& row, std::int32_t taishaku) {
  r.KAISIZAN = row.KAISIZAN;
  r.KAISIZAN_SAVE = row.KAISIZAN;
  r.KAR = row.KAR;
  r.KAS = row.KAS;
  r.KAR[0] = Currency();
  r.KAS[0] = Currency();
  r.HENDO[0] = row.KAISIZAN;
  r.ZAN[0] = row.KAISIZAN;
  for (int k = 1; k <= kPeriodCount; ++k) {
    r.HENDO[k] = ownSideIsDebit(taishaku) ? r.KAR[k] - r.KAS[k] : r.KAS[k] - r.KAR[k];
    r.ZAN[k] = r.ZAN[k - 1] + r.HENDO[k];
  }
}

// Group code plus four bytes of user code, so accounts sort by group and then by code. Two groups
// are moved: with the fund setting, medical group 3110 and user code 101 become "3610101 ", and
// general group 5300 becomes "5881101 ". The blank at the end comes from PadCode.
std::string accountSortKey(const TBALANCE& e, bool medical, bool fund) {
  const std::string code = PadCode(e.USERCODE);
  if (medical) {
    if (fund && e.GROUPM1 == "3110") return "3610" + code;
    return e.GROUPM1 + code;
  }
  if (e.GROUPM1 == "5300") return "5881" + code;
  return e.GROUPM2 + code;
}

// KESKUBUN 0 applies to every closing class, any other value only to its own.
bool usesTotalLine(const TTotalNameRow& row, std::int32_t closingClass) {
  return row.KESKUBUN == 0 || row.KESKUBUN == closingClass;
}

// Code 3900 gives B; 4000 itself already gives P.
std::string bsplOf(const std::string& kgroup) {
  return compareSortKeys(kgroup, "4000") < 0 ? "B" : "P";
}

void readGeneralGroupSlots(TBalanceSource& source, TBalanceTable& bal, TSortTable& sort,
                           const TTrialBalanceRequest& req, const TAggregationFacts& facts) {
  for (const TTotalNameRow& row : source.readTotalNames(false)) {
    // Database content never writes outside the group slots.
    if (row.ARRAYNUM < 1 || row.ARRAYNUM > kGeneralGroupSlots) continue;
    TBALANCE& e = bal[row.ARRAYNUM];
    e.GROUPM1 = row.KGROUP;
    e.GROUPM2 = row.KGROUP;
    e.KCODE.clear();
    e.KNAME = row.PLUSNAME;
    if (usesTotalLine(row, req.closingClass)) {
      e.BSPL = bsplOf(row.KGROUP);
      sort[row.ARRAYNUM] = TQSORT{row.KGROUP, row.ARRAYNUM};
    }
  }
  bal[29].KNAME = bal[35].KNAME;
  sort[47].SORTKEY = kEmptySortKey;
  bal[47].GROUPM1.clear();
  bal[47].GROUPM2.clear();
  sort[29].SORTKEY = kEmptySortKey;
  // Places this line directly behind the accounts that accountSortKey keyed with 5881.
  sort[30].SORTKEY = "5882";
  if (facts.genkaUse == 0) sort[35].SORTKEY = kEmptySortKey;
}

std::string medicalSlotLabel(const TTotalNameRow& row, bool fund) {
  const Texts& t = texts();
  std::string label = row.PLUSNAME;
  // Leaves before the replacements, so this one label keeps its wording from the database.
  if (row.KGROUP == "4180") return label;
  label = sjis::replaceAll(label, t.igyou, t.jigyou);
  label = sjis::replaceAll(label, t.rinji, t.tokubetu);
  // The fixed labels come after the replacements and override their result.
  if (row.KGROUP == "4480") label = t.sonotaJigyou;
  if (fund && row.KGROUP == "3180") label = t.kikinGoukei;
  if (row.KGROUP == "3800") label = t.junshisan;
  if (row.KGROUP == "3900") label = t.fusaiJunshisan;
  return label;
}

void readMedicalGroupSlots(TBalanceSource& source, TBalanceTable& bal, TSortTable& sort,
                           const TTrialBalanceRequest& req, bool fund) {
  for (const TTotalNameRow& row : source.readTotalNames(true)) {
    if (row.ARRAYNUM < 1 || row.ARRAYNUM > kMedicalGroupSlots) continue;
    TBALANCE& e = bal[row.ARRAYNUM];
    e.GROUPM1 = e.GROUPM2 = e.GROUPM1_COPY = e.GROUPM2_COPY = row.KGROUP;
    e.KCODE.clear();
    e.KNAME = row.PLUSNAME;
    if (usesTotalLine(row, req.closingClass)) {
      e.BSPL = bsplOf(row.KGROUP);
      e.KNAME = medicalSlotLabel(row, fund);
      // With the fund setting the accounts of group 3110 are keyed 3610, so their total line moves
      // from 3180 to 3680 and still follows them.
      const std::string key = (fund && row.KGROUP == "3180") ? std::string("3680") : row.KGROUP;
      sort[row.ARRAYNUM] = TQSORT{key, row.ARRAYNUM};
    }
  }
  sort[1].SORTKEY = kEmptySortKey;
  // GROUPM1 is also the upper bound medicalGroupTotals uses for the slot and the lower bound of
  // the next one. Changing it here shifts which accounts are summed, while the line keeps the sort
  // position taken from its KGROUP.
  bal[18].GROUPM1 = bal[18].GROUPM1_COPY = "3460";
  bal[32].GROUPM1 = bal[32].GROUPM1_COPY = "4800";
  bal[39].GROUPM1 = "6780";

  // Lines of business categories the corporation does not run are hidden.
  static constexpr int kBits[] = {8, 4, 2, 1};
  static constexpr int kSlots[] = {26, 28, 30, 31};
  for (int n = 0; n < 4; ++n) {
    if (source.countFacilities(kBits[n]) == 0) sort[kSlots[n]].SORTKEY = kEmptySortKey;
  }
  const auto hidden = [&](int slot) { return sort[slot].SORTKEY == kEmptySortKey ? 1 : 0; };
  if ((1 - hidden(26)) + (1 - hidden(31)) - hidden(28) - hidden(30) < 0) {
    sort[32].SORTKEY = kEmptySortKey;
  }
}

// Reads the account rows and their sub-account rows; returns the last account index.
int readAccounts(TBalanceSource& source, TBalanceTable& bal, TSortTable& sort,
                 const TTrialBalanceRequest& req, bool medical, bool fund) {
  const Texts& t = texts();
  source.openTrialBalance(medical, req.tax);
  // One before the first account, because i is raised just before an entry is filled. Skipped rows
  // do not raise it, so the accounts lie without gaps.
  int i = firstAccountIndex(medical) - 1;
  TTrialBalanceRow row;
  bool have = source.fetchTrialBalanceRow(row);
  while (have) {
    if (!medical && row.GROUPM1 == "9900") {
      have = source.fetchTrialBalanceRow(row);
      continue;
    }
    ++i;
    // Must come before the reference below is taken, since growing the table can move its entries.
    ensureEntry(bal, sort, static_cast<std::size_t>(i));
    TBALANCE& e = bal[i];
    e.GROUPM1 = row.GROUPM1;
    e.GROUPM2 = row.GROUPM2;
    if (medical) {
      e.GROUPM1_COPY = row.GROUPM1;
      e.GROUPM2_COPY = row.GROUPM2;
    }
    e.USERCODE = row.USERCODE;
    e.KCODE = row.KCODE;
    e.KNAME = row.KNAME;
    if (medical && fund && row.GROUPM1 == "3110" && sjis::trimAscii(row.KNAME) == t.shihonkin) {
      e.KNAME = t.kikin;
    }
    e.BSPL = row.BSPL;
    e.TAISHAKU = row.TAISHAKU;
    fillAmounts(e, row, e.TAISHAKU);
    sort[i] = TQSORT{accountSortKey(e, medical, fund), i};

    // The next fetch overwrites row, so the count is saved and all account fields have been copied
    // by now. The loop always holds one row read ahead: either the first sub-account of this
    // account or the next account.
    int n = row.HOJCNT;
    have = source.fetchTrialBalanceRow(row);
    if (n < 1) continue;
    // A first sub-account row without a code holds the amounts booked on the account
    // without a sub-account; the procedure does not count it in HOJCNT.
    if (have && sjis::trimAscii(row.HCODE).empty()) ++n;
    e.HOJCNT = n;
    e.HOJO.assign(static_cast<std::size_t>(n), THOJOUTIWAKE{});
    for (int j = 0; j < n; ++j) {
      if (!have || row.KCODE != e.KCODE) {
        // Fewer rows than announced: the row belongs to the next account and stays unread.
        e.HOJCNT = n - 1;
        e.HOJO.resize(static_cast<std::size_t>(n - 1));
        continue;
      }
      if (j >= static_cast<int>(e.HOJO.size())) break;
      THOJOUTIWAKE& h = e.HOJO[static_cast<std::size_t>(j)];
      h.HCODE = row.HCODE;
      h.HNAME = row.HNAME;
      // Uses the class of the account, as the sub-account record takes none from its row.
      fillAmounts(h, row, e.TAISHAKU);
      have = source.fetchTrialBalanceRow(row);
    }
  }
  // Without any account row this is the index before the first account, and the sort still covers
  // the group slots.
  return i;
}

}  // namespace

// Clears both tables, fills the group slots, appends the accounts and sorts the keys, all within
// one snapshot. The balance entries keep their places; only the sort table is reordered. After
// false or an exception the tables may be partly filled and must not be used.
bool ReadTrialBalance(const TAggregationFacts& facts, TBalanceSource& source,
                      TBalanceTable& balances, TSortTable& sort,
                      const TTrialBalanceRequest& request) {
  const bool medical = facts.medicalMode;
  // Tables that grew in an earlier read keep their size; they never shrink here.
  const std::size_t size = std::max(
      {balances.size(), sort.size(), static_cast<std::size_t>(GetBalanceCapacity(medical))});
  clearTables(balances, sort, size);
  try {
    source.beginSnapshot();
    int last = 0;
    if (medical) {
      // Read first, because the labels and the sort keys of both slots and accounts depend on it.
      const bool fund = source.readFundSetting() == texts().ari;
      readMedicalGroupSlots(source, balances, sort, request, fund);
      last = readAccounts(source, balances, sort, request, true, fund);
      SortBalanceKeys(sort, 1, last);
    } else {
      readGeneralGroupSlots(source, balances, sort, request, facts);
      last = readAccounts(source, balances, sort, request, false, false);
      SortBalanceKeys(sort, 0, last);
    }
    source.commitSnapshot();
    return true;
  } catch (const fb::FbError& e) {
    // Rolled back before the message, so that the transaction is not held open while the box waits
    // for the user.
    source.rollbackSnapshot();
    // The read was cancelled (or its connection cut) because a stop signal arrived.
    platform::throwIfStopRequested();
    reportReadError(e, QStringLiteral("試算表読込"));
    return false;
  } catch (const TBalanceDataError& e) {
    source.rollbackSnapshot();
    showMessage(dataErrorText(QStringLiteral("試算表読込"), e.what()), PromptIcon::Error);
    return false;
  } catch (...) {
    // Takes every other exception, rolls back and passes it on unchanged without a message.
    source.rollbackSnapshot();
    throw;
  }
}
