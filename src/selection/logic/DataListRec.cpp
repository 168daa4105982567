/*
 * Converts what the system database stores for a data list row into what the program shows and
 * opens. Names and paths arrive as CP932 bytes: names are compared in that form, while paths have
 * their separators normalised before they are decoded into native paths. Period texts follow the
 * era display setting at the time of the call, so a text built earlier does not change with it.
 */
#include "selection/logic/DataListRec.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

#include "database/Wareki.h"
#include "platform/Cp932.h"

const char* const kFreeAreaName = "空き領域";
const char* const kNewAreaName = "新しい領域";

namespace {

// Encoded once on first use, so that IsNoDataName can compare bytes without decoding the name of
// each row.
const std::string& freeAreaBytes() {
  static const std::string s = cp932::encode(QString::fromUtf8(kFreeAreaName));
  return s;
}
const std::string& newAreaBytes() {
  static const std::string s = cp932::encode(QString::fromUtf8(kNewAreaName));
  return s;
}

QString periodDate(TDate d) {
  if (!eraDisplay() && d.serial() >= -693593 && d.serial() <= 2958465) {
    // The plain form directly: the list formats two dates for each of thousands of rows.
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", d.year(), d.month(), d.day());
    return QString::fromLatin1(text);
  }
  if (eraDisplay()) {
    const TWarekiRec w = ToWareki(d);
    return QStringLiteral("%1 %2/%3/%4")
        .arg(w.name)
        .arg(w.year, 2, 10, QLatin1Char('0'))
        .arg(w.month, 2, 10, QLatin1Char('0'))
        .arg(w.day, 2, 10, QLatin1Char('0'));
  }
  return formatDatePattern(u"yyyy/mm/dd", d);
}

}  // namespace

std::filesystem::path TDataListRec::pasnamePath() const { return StoredBytesToPath(PASNAME); }

QString DataStatusText(int status) {
  static const char* const kTexts[] = {"－",     "－",         "使用中",   "データロック中",
                                       "保存中", "復元中",     "コピー中", "貼り付け中",
                                       "削除中", "新規作成中", "破損"};
  // The bounds must match the table: its eleven entries serve statuses 0 to 10.
  if (status < 0 || status > 10) return QStringLiteral("状態不明");
  return QString::fromUtf8(kTexts[status]);
}

bool DataStatusAllowsChoice(int status, bool clientMode) {
  return status == 1 || (clientMode && status == 2);
}

bool IsNoDataName(const std::string& e) {
  return e.empty() || e == freeAreaBytes() || e == newAreaBytes();
}

QString DataListPeriodText(TDate kishu, TDate kimatu) {
  return QStringLiteral("%1 ～ %2").arg(periodDate(kishu), periodDate(kimatu));
}

// Walks the bytes by character: in 0x83 0x5C the second byte belongs to the character and stays,
// while a single 0x5C becomes "/". A lead byte at the very end simply ends the loop.
std::string NormaliseStoredPath(const std::string& bytes) {
  std::string s = bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (cp932::isLeadByte(b)) {
      ++i;  // a trail byte may be 0x5C and is no separator
      continue;
    }
    if (b == '\\') s[i] = '/';
  }
  return s;
}

std::filesystem::path StoredBytesToPath(const std::string& bytes) {
  // Plain ASCII is the same in CP932 and in the native encoding.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::filesystem::path(NormaliseStoredPath(bytes));
  const std::optional<QString> text = cp932::tryDecode(NormaliseStoredPath(bytes));
  // Bytes that are not valid CP932 give an empty path.
  if (!text) return {};
  return std::filesystem::path(QFile::encodeName(*text).toStdString());
}

// An empty result means either an empty path or one that CP932 cannot hold. Slashes are not turned
// back into backslashes.
std::string PathToStoredBytes(const std::filesystem::path& path) {
  const std::optional<std::string> b = cp932::tryEncode(QFile::decodeName(path.c_str()));
  return b ? *b : std::string();
}
