#pragma once
// The in-memory trial balance: a table of TBALANCE entries (group slots first, accounts after
// them, each account with its THOJOUTIWAKE sub-accounts) and a parallel table of TQSORT
// entries that orders it for the breakdown statements. Texts are CP932 byte strings straight
// from the company database; amounts are exact currency values.
//
// Only the parts this program reads are carried: the facility, department, sub-account master,
// prior-year and budget parts of the accounting product's record serve reports we do not make.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Currency.h"

// Index 0 is unused (zero); 1..16 are the periods: twelve months and four adjustment periods.
inline constexpr int kPeriodCount = 16;
using TPeriodAmounts = std::array<Currency, kPeriodCount + 1>;

struct THOJOUTIWAKE {
  std::string HCODE;
  std::string HNAME;
  Currency ZENZAN;     // brought forward to the first period of the range
  Currency KARIGOKEI;  // debit total over the range
  Currency KASIGOKEI;  // credit total over the range
  Currency ZANDAKA;    // balance at the end of the range
  Currency KAISIZAN;   // opening balance of the fiscal year
  TPeriodAmounts KAR{}, KAS{}, HENDO{}, ZAN{};
  Currency KAISIZAN_SAVE;
};

struct TBALANCE {
  // Account part.
  std::string KCODE;     // internal code; empty for group slots and unused entries
  std::string USERCODE;  // the code the user knows; written to the intermediate file
  std::string GROUPM1;
  std::string GROUPM2;
  std::string GROUPM1_COPY;  // medical data only
  std::string GROUPM2_COPY;  // medical data only
  std::string KNAME;
  std::int32_t TAISHAKU = 0;  // side class 1..4
  std::string BSPL;           // "B" or "P"
  // Amounts.
  Currency KAISIZAN;
  std::int32_t HOJCNT = 0;  // always HOJO.size()
  std::vector<THOJOUTIWAKE> HOJO;
  Currency ZENZAN, KARIGOKEI, KASIGOKEI, ZANDAKA;
  TPeriodAmounts KAR{}, KAS{}, HENDO{}, ZAN{};
  Currency KAISIZAN_SAVE;
};

struct TQSORT {
  std::string SORTKEY;
  std::int32_t BALNO = 0;  // index of the TBALANCE entry
};

using TBalanceTable = std::vector<TBALANCE>;
using TSortTable = std::vector<TQSORT>;

// The key of every entry that no row filled: the single byte 0xDF (half-width "ﾟ"), which
// sorts after every digit and letter.
inline const std::string kEmptySortKey = "\xDF";

// Table shape of the two variants. The capacity is the size the caller allocates; the table
// grows beyond it when a data set has more accounts, so no account is ever left out.
inline constexpr int kGeneralCapacity = 500;
inline constexpr int kMedicalCapacity = 700;
inline constexpr int kGeneralGroupSlots = 50;  // slots 1..50
inline constexpr int kMedicalGroupSlots = 60;  // slots 1..60
inline constexpr int kGeneralFirstAccountIndex = kGeneralGroupSlots + 1;
inline constexpr int kMedicalFirstAccountIndex = kMedicalGroupSlots + 1;

// What the engine needs to know about the open data set. The caller fills it from the
// current-data record, so the engine does not depend on that record's shape.
struct TAggregationFacts {
  bool medicalMode = false;   // DATATYPE 3 and CODETYPE 1
  std::int32_t dataType = 1;  // DATATYPE: 1 corporation, 2 individual, 3 medical corporation
  std::int32_t genkaUse = 0;  // GENKA_USE: cost accounting in use
};

inline int firstAccountIndex(bool medicalMode) {
  return medicalMode ? kMedicalFirstAccountIndex : kGeneralFirstAccountIndex;
}
inline int groupSlotCount(bool medicalMode) {
  return medicalMode ? kMedicalGroupSlots : kGeneralGroupSlots;
}

// Table capacity of the variant: 700 for medical data, else 500.
std::int32_t GetBalanceCapacity(bool medicalMode);
