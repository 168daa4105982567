#pragma once
// The DATA block of the intermediate file: one KANJYOKAMOKU element per account and one
// HOJYOKAMOKU element per sub-account, with code, trimmed name and balance text.
//
// The writer works on a plain list of accounts in the order of the aggregation's sorted
// index, so that it does not depend on how the engine holds its tables; the engine's adapter
// fills the list. Texts are CP932 byte strings, as the database delivers them.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/XmlSaveDoc.h"
#include "platform/Currency.h"
#include "platform/FiscalCalendar.h"

struct TExportSubAccount {
  std::string HCODE;  // sub-account code, written unchanged
  std::string HNAME;  // sub-account name, trimmed when written
  Currency ZANDAKA;   // closing balance of the chosen period, as the aggregation delivers it
};

struct TExportAccount {
  std::string KCODE;          // internal account code; an entry without one is not written
  std::string USERCODE;       // account code shown to the user, written unchanged
  std::string KNAME;          // account name, trimmed when written
  std::int32_t TAISHAKU = 0;  // debit/credit kind: 2 and 4 write balances negated
  Currency ZANDAKA;
  std::vector<TExportSubAccount> HOJO;  // in the order the aggregation delivers them
};

// The balance request of the DATA block.
struct TDataLoadRequest {
  std::int32_t startSlot = 0;  // first period slot 0..15
  std::int32_t endSlot = 15;   // last period slot 0..15
  std::int32_t lastSlot = 15;  // last slot the fiscal year has
  std::int32_t tax = 0;        // 0 tax included, 1 tax excluded
  std::int32_t jigyou = 0;     // business selector: 16 for DATATYPE 3, else 0

  // Period numbers 1..16 of the aggregation engine. The range reaches the closing period
  // (16) when it ends in the last month of a shortened year, so that the year-end closing
  // entries are included.
  std::int32_t periodFrom() const { return startSlot + 1; }
  std::int32_t periodTo() const { return fiscal::lastPeriodOfRange(endSlot, lastSlot); }
};

// Supplies the accounts of the DATA block. The aggregation engine's adapter implements it;
// tests give fixed lists. Any exception from Load becomes export error 1.
class IExportDataSource {
 public:
  virtual ~IExportDataSource() = default;
  virtual std::vector<TExportAccount> Load(const TDataLoadRequest& request) = 0;
};

// Removes ASCII blanks and control characters (bytes up to 0x20) at both ends, then, as long
// as the text begins or ends with the full-width blank (0x81 0x40), that blank and again the
// ASCII ones. Works on whole Shift_JIS characters: a trail byte 0x81 followed by "@" is
// never taken for a full-width blank.
std::string TrimKamokuName(std::string_view cp932Name);

// The value as written: negated exactly for kinds 2 and 4.
Currency SignedZandaka(Currency value, std::int32_t taishaku);

// Whole number, half away from zero, "-" for negative values; empty for zero and for every
// value that rounds to zero (never "-0").
QString ZandakaText(Currency value);

// Appends DATA to the document element and writes the accounts. Throws EDataExportError 2
// (empty account name) or 3 (empty sub-account name), EXmlSaveError for texts that are
// not CP932 or cannot be written. Returns 1.
// written, when given, receives every account and sub-account as handed to the document,
// for the read-back verification of the save.
struct TWrittenContent;
int WriteDataBlock(TXmlSaveDoc& doc, const std::vector<TExportAccount>& accounts,
                   TWrittenContent* written = nullptr);
