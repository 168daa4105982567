/*
 * Orders the lines of the balance table and keeps CP932 text whole while doing so. PadCode makes
 * the user-code part of a key and repairs a cut character through FixShiftJisCut; SortBalanceKeys
 * then sorts by the order compareSortKeys defines. The functions in sjis convert, trim and replace
 * bytes for the engine. No state is kept between calls.
 */
#include "aggregation/SortKeys.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Cp932.h"

namespace {

bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

}  // namespace

std::string FixShiftJisCut(std::string_view bytes) {
  std::string out(bytes);
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (!cp932::isLeadByte(b)) {
      ++i;
      continue;
    }
    if (i + 1 >= out.size()) {
      out[i] = ' ';
      break;
    }
    if (!isTrailByte(static_cast<unsigned char>(out[i + 1]))) {
      out[i] = ' ';
      out[i + 1] = ' ';
    }
    // Steps over both bytes, because a trail byte can have the value of a lead byte.
    i += 2;
  }
  return out;
}

std::string PadCode(std::string_view code) {
  std::string s(code.substr(0, 4));
  s.resize(4, ' ');
  return FixShiftJisCut(s);
}

int compareSortKeys(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Puts a total line with key 3340 before an account with key 33401010.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void SortBalanceKeys(TSortTable& sort, int lo, int hi) {
  // Also covers an empty range, such as hi = -1.
  if (lo < 0 || hi >= static_cast<int>(sort.size()) || lo >= hi) return;
  // The right part is a loop instead of a second recursive call; the order of the swaps is
  // the same, so entries with equal keys end where the product's statements have them.
  while (lo < hi) {
    // A copy, since the swaps below may move the pivot entry.
    const std::string p = sort[(lo + hi) / 2].SORTKEY;
    int i = lo;
    int j = hi;
    do {
      while (compareSortKeys(sort[i].SORTKEY, p) < 0) ++i;
      while (compareSortKeys(sort[j].SORTKEY, p) > 0) --j;
      if (i <= j) {
        std::swap(sort[i], sort[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) SortBalanceKeys(sort, lo, j);
    lo = i;
  }
}

namespace sjis {

std::string fromUtf8(std::string_view utf8) {
  return cp932::encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string trimAscii(std::string_view bytes) {
  std::size_t b = 0;
  std::size_t e = bytes.size();
  while (b < e && static_cast<unsigned char>(bytes[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(bytes[e - 1]) <= 0x20) --e;
  return std::string(bytes.substr(b, e - b));
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(from)) {
      out += to;
      i += from.size();
      continue;
    }
    // A lead byte in the last position has no partner and is copied alone.
    const bool dbcs = cp932::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    out += text.substr(i, dbcs ? 2 : 1);
    i += dbcs ? 2 : 1;
  }
  return out;
}

}  // namespace sjis
