#pragma once
// Sort keys of the balance table and the small CP932 byte-string helpers the engine needs.
// Keys are compared as unsigned bytes, as the accounting product orders its statements.
#include <string>
#include <string_view>

#include "aggregation/BalanceRecords.h"

// Turns a byte string cut at an arbitrary byte into valid CP932: a lead byte whose trail byte
// is not a valid trail byte becomes two blanks, a lead byte in the last position one blank.
std::string FixShiftJisCut(std::string_view bytes);

// Exactly four bytes: the text cut to four bytes or filled up with blanks, then repaired with
// FixShiftJisCut. A user code of five or six characters takes part in a key with its first
// four bytes only.
std::string PadCode(std::string_view code);

// Byte-wise comparison as unsigned bytes; a proper prefix sorts first.
int compareSortKeys(std::string_view a, std::string_view b);

// In-place quicksort of sort[lo..hi] by SORTKEY (key and BALNO move together). Entries with
// equal keys end in the order this procedure leaves them; the statements follow that order.
void SortBalanceKeys(TSortTable& sort, int lo, int hi);

namespace sjis {

// CP932 bytes of a UTF-8 source literal (the engine's own fixed texts).
std::string fromUtf8(std::string_view utf8);

// Removes leading and trailing bytes up to and including the ASCII blank (blanks and
// control characters). Never cuts into a double-byte character: both its bytes are above 0x20.
std::string trimAscii(std::string_view bytes);

// Replaces every occurrence of `from` by `to`, matching only at character boundaries so that
// a trail byte and the next lead byte are never taken for a character.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace sjis
