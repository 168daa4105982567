#pragma once
// Checks of the balances before they reach the tax forms.
//
// The figures that go wrong on the breakdown statements went wrong in the books first: books
// that do not balance, a sub-account ledger that does not add up to its account, a cash
// account with a credit balance, closing adjustments left out of the chosen period, names
// the electronic filing system refuses. The checks look at the balance table the export has
// just computed (no second pass over the journal) and never change what the file contains.
//
// They work on each account's own balance as computed from its amounts, before the
// retained-earnings step turns that account into the balance-sheet plug.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "aggregation/BalanceRecords.h"
#include "platform/Currency.h"
#include "platform/Date.h"

class TZaimuDataLoad;

enum class TCheckKind { BooksBalance, SubAccounts, Nature, Characters, Period, TaxBasis };
enum class TCheckSeverity { Note, Warning };

// One named amount of a finding ("debit", "credit", "difference", ...), in yen x 10000.
struct TFindingAmount {
  QString key;
  Currency value;
};

struct TCheckFinding {
  TCheckKind kind = TCheckKind::BooksBalance;
  TCheckSeverity severity = TCheckSeverity::Warning;
  // The account and sub-account the finding concerns (empty when it concerns the whole
  // data set); codes as written to the file, names trimmed as written.
  QString accountCode, accountName, subCode, subName;
  std::vector<TFindingAmount> amounts;
  QString text;  // Japanese, one line
};

// One row of the preview: an account or one of its sub-accounts with the balance exactly as
// the file will carry it (sign by the account's kind, the retained-earnings plug included).
struct TBalanceRow {
  QString accountCode, accountName;
  QString subCode, subName;  // empty for an account row
  bool isSub = false;
  Currency written;
};

// What the checks need beyond the tables.
struct TCheckContext {
  QString companyName;
  bool medicalMode = false;
  std::int32_t startSlot = 0, endSlot = 15, lastSlot = 15;
  std::int32_t tax = 0;         // the basis chosen for this run
  std::int32_t dataSetTax = 0;  // the data set's own (TAXDEFUH)
  TDate fiscalYearStart;        // for naming months in the findings
  std::int32_t closingDay = 99;
};

// Whether a range of slots ending at endSlot takes in the closing entries of a year whose
// last slot is lastSlot. The wizard's summary and the period finding say it through this one
// rule.
bool IncludesClosingEntries(int endSlot, int lastSlot);

// A slot in words, as an accountant names it: "2025年3月", "2024年6月の調整期間",
// "2025年3月の決算期間". Slots 12 and 15 of a March year are both March; only the words
// tell the closing apart.
QString SlotInWords(int slot, int lastSlot, TDate fiscalYearStart, int closingDay);

struct TBalanceCheckResult {
  std::vector<TCheckFinding> findings;
  std::vector<TBalanceRow> rows;  // in the order of the file
  int accountCount = 0, subAccountCount = 0;
  int warningCount() const;
  int noteCount() const;
};

// Runs the six checks. ownBalances holds each entry's own balance (same indices as
// balances; see CalcPeriodBalances); an empty vector means the written balances are taken.
TBalanceCheckResult RunBalanceChecks(const TBalanceTable& balances, const TSortTable& sort,
                                     const std::vector<Currency>& ownBalances,
                                     const TCheckContext& context);
TBalanceCheckResult RunBalanceChecks(const TZaimuDataLoad& load, const TCheckContext& context);

// The characters of a CP932 text that JIS X 0208 does not have (the vendor rows of code page
// 932 such as ① or 髙, user-defined characters, half-width katakana), each with its 1-based
// position in the text. Texts are looked at in the form they are written in.
struct TOutsideCharacter {
  QString character;
  int position = 0;
};
std::vector<TOutsideCharacter> CharactersOutsideJisX0208(const QString& text);

// Yen with thousands separators and a leading "-" ("1,234,567", "-500"); fractions rounded.
QString FormatYen(Currency value);

// Machine-readable names for reports ("books-balance", "warning", ...).
QString CheckKindName(TCheckKind kind);
QString CheckSeverityName(TCheckSeverity severity);
