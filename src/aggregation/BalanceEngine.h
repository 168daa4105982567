#pragma once
// The balance aggregation engine as the breakdown data builder calls it:
//
//   const int cap = GetBalanceCapacity(facts.medicalMode);
//   TBalanceTable bal(cap); TSortTable sort(cap);
//   if (!ReadTrialBalance(facts, source, bal, sort, request)) -> stop the export
//   if (!CalcPeriodBalances(facts, source, bal, 0, 0, from, to, request.jigyou)) -> stop
//   walk `sort` in order; write each entry whose KCODE is not empty, then its HOJO list.
//
// A false result means a database error was already shown to the user (title "試算表読込" or
// "合計名称読込") and the tables must not be written: a half-read trial balance would make a
// wrong tax statement. Other exceptions (out of memory, an amount overflowing the currency
// range, a programming error) pass through unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "aggregation/BalanceRecords.h"
#include "aggregation/BalanceSource.h"

// Arguments of the trial balance read, with the values the builder passes.
struct TTrialBalanceRequest {
  std::string facilityCode = " ";    // blank: the whole company
  std::string departmentCode = " ";  // blank: no department
  std::int32_t tax = 0;              // TAX: 0 tax included, 1 tax excluded
  std::int32_t scope = 0;            // 0: whole company
  std::int32_t reportForm = 0;       // 0: standard trial balance
  std::int32_t closingClass = 2;     // total lines of KESKUBUN 0 or this value are used
  std::int32_t allocation = 0;       // HAIBUN
  std::int32_t jigyou = 0;           // business selector (medical): 16 for DATATYPE 3
  std::int32_t zenTax = 0;           // closing-form tax switch
};

// Fills both tables from the company database and sorts the sort table into statement order.
// The tables are at least capacity entries afterwards (both the same size); they grow when the
// data set has more accounts than the capacity holds.
[[nodiscard]] bool ReadTrialBalance(const TAggregationFacts& facts, TBalanceSource& source,
                                    TBalanceTable& balances, TSortTable& sort,
                                    const TTrialBalanceRequest& request);

// Computes ZENZAN, KARIGOKEI, KASIGOKEI and ZANDAKA of every entry and sub-account for the
// periods `from` to `to` (1..16), the group totals and, for a corporation, the retained-earnings
// figure; in medical mode also the names of the total-line accounts. Running it again with
// another range fully replaces the results. Only range kind 0 exists.
// ownBalances, when given, receives every entry's ZANDAKA as computed from its own amounts,
// before the retained-earnings step replaces that account's figure with the balance-sheet
// plug: the balance checks need the books as they stand, not as the statement closes them.
[[nodiscard]] bool CalcPeriodBalances(const TAggregationFacts& facts, TBalanceSource& source,
                                      TBalanceTable& balances, std::int32_t excludeOpening,
                                      std::int32_t rangeKind, std::int32_t from, std::int32_t to,
                                      std::int32_t jigyou,
                                      std::vector<Currency>* ownBalances = nullptr);

// The slot of the general group layout that an account of second-level group `groupM2`
// belongs to, or 0 when it lies in no slot.
int GeneralGroupSlot(const std::string& groupM2);
