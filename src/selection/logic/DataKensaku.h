#pragma once
// The search conditions of the data list (one KENSAKUJYOKEN row per operator and list
// type) and the filter the data selection applies with them to the loaded rows.
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "selection/logic/DataListRec.h"

struct TDataKensakuRec {
  std::int32_t OpCode = 0;    // full operator code
  std::int32_t ListType = 0;  // 0 data list, 1 shared server list
  std::int32_t JyokenUse = 0;
  std::int32_t DataType = 0;  // 0 none, -13 kinds 1 and 3
  std::int32_t CodeType = 0;
  std::string DataCode;  // ASCII prefix
  std::string DataName;  // CP932 name part
  std::int32_t Tanto = 0;
  std::string DataVer;
  std::string Text2;
  std::int32_t VerMode = 0;   // 0 exact major.minor1, 1 exact major, 2 at least
  std::string SeihinName;     // CP932
  std::int32_t SortCol = 0;   // 0 row number, 1 code, 2 name, 3 year, 4 period, 5 folder, 6 version
  std::int32_t SortType = 0;  // 1 descending
  std::string Spare1, Spare2;
};

// The operator is the logged-on operator; everything else 0 or empty.
void ResetKensakuRec(TDataKensakuRec& r, std::int32_t listType);

// SORTCOL is stored shifted: stored 1..5 are the columns 2..6 and stored 6 the code column.
std::int32_t SortColFromStored(std::int32_t stored);
std::int32_t SortColToStored(std::int32_t sortCol);

// Reads the row of r.OpCode / r.ListType, inserting one with the reset values when there
// is none. Failures are reported and give false.
bool ReadKensakuRec(TDataKensakuRec& r);
bool WriteKensakuRec(const TDataKensakuRec& r);
bool WriteKensakuSort(const TDataKensakuRec& r);

// The names (CP932) of the operators of the current group by their codes, for the search
// dialog's list of persons in charge; empty when they cannot be read.
std::map<std::int32_t, std::string> ReadOperatorNames();

// The name text as the filter compares it: full-width characters, upper case.
QString FullWidthUpper(const QString& text);

// True when a row passes every condition that is set in c.
bool KensakuMatches(const TDataListRec& row, const TDataKensakuRec& c);
// Rows with data that the caller's conditions (the wizard's data kind and data version) keep
// out of the list, each counted under the first of the two it fails; empty rows do not count.
struct THiddenRows {
  int kind = 0;
  int version = 0;
  int total() const { return kind + version; }
};
THiddenRows CountHiddenRows(const TDataSentakuRecArray& rows, const TDataKensakuRec& caller);
// What the list says about them, so that a data set one looks for is not simply missing;
// empty when none is hidden.
QString HiddenRowsNote(const THiddenRows& hidden);

// The indexes of the rows that pass.
TDataSentakuRecDispArray FilterRows(const TDataSentakuRecArray& rows, const TDataKensakuRec& c);
