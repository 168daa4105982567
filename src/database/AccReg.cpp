/*
 * Keeps typed settings in database tables, each setting named by a group and a code, and converts
 * between the stored text and the variant TRegValue. A read looks up the row, and for plain and
 * report settings it inserts the caller's default when the row is missing, so even a read can
 * write. A write turns the value into text or bytes for the named type, then updates or inserts
 * the row. Pictures pass through files on disk and memos through CRLF text. The database functions
 * work inside a TransactionScope and must reach its commit on each normal return; the short
 * overloads at the end supply the data module's transaction.
 */
#include "database/AccReg.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/FileUtils.h"
#include "platform/TextUtils.h"

namespace {

// Group, code and type names arrive as Unicode and are bound as CP932 bytes through this. Texts
// held in a TRegValue are bound as the bytes they already are, so they must not be encoded again.
std::string sj(QStringView s) { return cp932::encode(s); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so it must not outlive that text. Only spaces and
// tabs are cut; a line break stays and makes the number and date parsers refuse the text.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::int32_t> parseInteger(std::string_view text) {
  return textutil::parseInt32(text);
}

// An amount too large for Currency becomes "no value" instead of an exception, so the value_or
// calls below turn it into zero and one bad setting does not stop a read.
std::optional<Currency> parseCurrency(std::string_view text) {
  try {
    return Currency::parse(text);
  } catch (const CurrencyOverflow&) {
    return std::nullopt;
  }
}

std::optional<double> parseReal(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return std::nullopt;
  // std::from_chars takes a leading minus but no plus, so "+1.5" has to lose its sign here to be
  // accepted.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12abc" stops at the "a" and is refused. The isfinite test is
  // needed because from_chars also accepts "inf" and "nan".
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// so 0.1 is stored as "0.1". It is also independent of the locale, which keeps the decimal point a
// point.
std::string realToText(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

enum class RegType { Text, Bool, Date, Integer, Currency, Real, Unknown };

// The match is exact and case-sensitive. A name outside the list becomes Unknown, which gives an
// error text when reading and NULL when writing a setting.
RegType regType(QStringView name) {
  if (name == QStringView(regtype::kText)) return RegType::Text;
  if (name == QStringView(regtype::kBool)) return RegType::Bool;
  if (name == QStringView(regtype::kDate)) return RegType::Date;
  if (name == QStringView(regtype::kInteger)) return RegType::Integer;
  if (name == QStringView(regtype::kCurrency)) return RegType::Currency;
  if (name == QStringView(regtype::kReal)) return RegType::Real;
  return RegType::Unknown;
}

bool isPictureKind(QStringView kind) {
  return kind == QStringView(blobkind::kPicture) || kind == QStringView(blobkind::kBmp) ||
         kind == QStringView(blobkind::kJpg);
}

// The memo text as TStringList keeps it: every line ends with CRLF (LF, CR or CRLF breaks
// are all accepted on the way in).
std::string memoLines(std::string_view text) {
  // Empty text gives no line at all. "a\n\nb" becomes "a\r\n\r\nb\r\n", so blank lines survive,
  // and text already in this form comes out unchanged; a memo can therefore be read and stored
  // repeatedly without growing.
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    out.append(text.substr(i, j - i));
    out += "\r\n";
    // Steps over the CR of a CRLF pair so that the pair counts as one break; otherwise the LF
    // would add an empty line.
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

std::string readWholeFile(const std::filesystem::path& p) {
  // Binary mode keeps the picture bytes exact; text mode on Windows would change line-end bytes.
  // The extra parentheses around the first iterator below stop the line from being parsed as a
  // function declaration.
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("画像ファイルを開けません: " + p.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("画像ファイルを読めません: " + p.string());
  return bytes;
}

}  // namespace

// Accepts "TRUE" in any mix of ASCII upper and lower case and nothing else. Blanks are not
// trimmed, so "TRUE " is false, and so are "1" and "yes".
bool RegTextIsTrue(std::string_view text) {
  if (text.size() != 4) return false;
  static constexpr char kTrue[] = "TRUE";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kTrue[i]) return false;
  }
  return true;
}

std::string BoolToRegText(bool value) { return value ? "TRUE" : "FALSE"; }

// Reads year/month/day with one to four digits for the year and one or two for the others, so
// "2024/2/5" is accepted as well as "2024/02/05". Anything malformed gives the null date, never an
// exception. A short year is taken literally: "24/1/5" means the year 24.
TDate ParseRegDate(std::string_view text) {
  std::string_view s = trimBlanks(text);
  int parts[3] = {0, 0, 0};
  int n = 0;
  std::size_t i = 0;
  while (n < 3) {
    std::size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // An empty part or one with too many digits ends the parse. The digit limit also means that
    // from_chars cannot overflow the int.
    if (j == i || j - i > (n == 0 ? 4u : 2u)) return TDate();
    std::from_chars(s.data() + i, s.data() + j, parts[n]);
    ++n;
    if (n < 3) {
      if (j >= s.size() || s[j] != '/') return TDate();
      i = j + 1;
    } else if (j != s.size()) {
      // Text after the day, such as a time of day, makes the whole date invalid.
      return TDate();
    }
  }
  const int y = parts[0], m = parts[1], d = parts[2];
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return TDate();
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  // The day's upper limit depends on month and leap year and is checked here: 2023/02/29 passes
  // the range test above but is refused now, while 2024/02/29 is accepted.
  if (!ymd.ok()) return TDate();
  return TDate::fromYmd(ymd);
}

// The null date becomes empty text, which ParseRegDate turns back into the null date, so "no date"
// survives being stored and read.
std::string FormatRegDate(TDate date) {
  if (date.isNull()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", date.year(), date.month(), date.day());
  return buf;
}

// Unreadable text falls back to the type's neutral value: false, the null date or zero. Callers
// therefore cannot tell a stored 0 from a damaged number. strictBool accepts only the exact
// upper-case "TRUE".
TRegValue RegTextToValue(std::string_view text, QStringView typeName, bool strictBool) {
  switch (regType(typeName)) {
    case RegType::Text:
      return std::string(text);
    case RegType::Bool:
      return strictBool ? text == "TRUE" : RegTextIsTrue(text);
    case RegType::Date:
      return ParseRegDate(text);
    case RegType::Integer:
      return parseInteger(text).value_or(0);
    case RegType::Currency:
      return parseCurrency(text).value_or(Currency());
    case RegType::Real:
      return parseReal(text).value_or(0.0);
    case RegType::Unknown:
      break;
  }
  // An unknown type name is reported through the value itself: the caller receives a string
  // holding the error text, not an exception.
  return std::string(kRegDataTypeError);
}

// std::visit calls the overload for the type the variant really holds. A bool therefore becomes
// TRUE or FALSE and is not taken for an integer.
std::string RegValueAsText(const TRegValue& value) {
  struct V {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return BoolToRegText(b); }
    std::string operator()(TDate d) const { return FormatRegDate(d); }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(Currency c) const { return c.toString(); }
    std::string operator()(double d) const { return realToText(d); }
  };
  return std::visit(V{}, value);
}

// Amounts are rounded to whole units, but doubles are cut toward zero: 2.9 gives 2 and -2.9 gives
// -2. Values outside the 32-bit range give 0.
std::int32_t RegValueAsInteger(const TRegValue& value) {
  struct V {
    std::int32_t operator()(const std::string& s) const { return parseInteger(s).value_or(0); }
    std::int32_t operator()(bool b) const { return b ? 1 : 0; }
    std::int32_t operator()(TDate d) const { return d.serial(); }
    std::int32_t operator()(std::int32_t i) const { return i; }
    std::int32_t operator()(Currency c) const {
      const std::int64_t u = c.roundedUnits();
      return u < INT32_MIN || u > INT32_MAX ? 0 : static_cast<std::int32_t>(u);
    }
    std::int32_t operator()(double d) const {
      // The range is tested before the cast because converting an out-of-range double to an
      // integer is undefined behaviour in C++.
      return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? static_cast<std::int32_t>(d)
                                                                  : 0;
    }
  };
  return std::visit(V{}, value);
}

// Strings count as true only by the TRUE rule, so the text "1" is false while the integer 1 is
// true. Other types go through RegValueAsInteger first, so a double of 0.5 is cut to 0 and is
// false.
bool RegValueAsBool(const TRegValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* s = std::get_if<std::string>(&value)) return RegTextIsTrue(*s);
  return RegValueAsInteger(value) != 0;
}

// Only dates and texts convert. A number or a bool gives the null date, which is then stored as
// empty text.
TDate RegValueAsDate(const TRegValue& value) {
  if (const auto* d = std::get_if<TDate>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) return ParseRegDate(*s);
  return TDate();
}

// The requested type decides the text, whatever the variant holds, so the stored text fits what
// RegTextToValue expects for that type. No value means the type name is unknown.
std::optional<std::string> RegValueToText(const TRegValue& value, QStringView typeName) {
  switch (regType(typeName)) {
    case RegType::Text:
      return RegValueAsText(value);
    case RegType::Bool:
      return BoolToRegText(RegValueAsBool(value));
    case RegType::Date:
      return FormatRegDate(RegValueAsDate(value));
    case RegType::Integer:
      return std::to_string(RegValueAsInteger(value));
    case RegType::Currency:
      // A double reaches Currency through its shortest decimal text, so 0.1 is parsed as "0.1".
      // What remains after these three tests is a bool, date or integer, taken as whole units:
      // true becomes one unit.
      if (const auto* c = std::get_if<Currency>(&value)) return c->toString();
      if (const auto* s = std::get_if<std::string>(&value))
        return parseCurrency(*s).value_or(Currency()).toString();
      if (const auto* d = std::get_if<double>(&value))
        return parseCurrency(realToText(*d)).value_or(Currency()).toString();
      return Currency::fromUnits(RegValueAsInteger(value)).toString();
    case RegType::Real:
      if (const auto* d = std::get_if<double>(&value)) return realToText(*d);
      if (const auto* s = std::get_if<std::string>(&value))
        return realToText(parseReal(*s).value_or(0.0));
      if (const auto* c = std::get_if<Currency>(&value)) return c->toString();
      return realToText(RegValueAsInteger(value));
    case RegType::Unknown:
      break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------

void funcGetAccReg(fb::Transaction& tr, QStringView group, QStringView code, QStringView typeName,
                   TRegValue& value, QStringView defaultText) {
  // An exception before jt.commit() leaves the scope uncommitted, and EndOnError::Rollback sets
  // how it then ends.
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("SELECT ATYPE,ATEXT FROM ACCREG WHERE AGROUP=:AGROUP AND ACODE=:ACODE ");
  q.paramByName("AGROUP").setString(sj(group));
  q.paramByName("ACODE").setString(sj(code));
  q.execQuery();
  std::string text;
  if (!q.eof()) {
    text = q.fieldByName("ATEXT").asString();
    q.close();
  } else {
    q.close();
    // A missing row is created with the default, so later reads find it and a changed default in
    // the program no longer affects this data set.
    text = sj(defaultText);
    fb::Query ins(tr);
    ins.setSql("INSERT INTO ACCREG(AGROUP,ACODE,ATYPE,ATEXT) VALUES(:AGROUP,:ACODE,:ATYPE,:ATEXT)");
    ins.paramByName("AGROUP").setString(sj(group));
    ins.paramByName("ACODE").setString(sj(code));
    ins.paramByName("ATYPE").setString(sj(typeName));
    ins.paramByName("ATEXT").setString(text);
    ins.execQuery();
  }
  // Empty text reaches the caller as one blank. This happens after the insert, so the row itself
  // receives the default unchanged: with an empty default, a text setting returns " ".
  if (text.empty()) text = " ";
  // The caller's typeName decides the conversion, not the ATYPE stored in the row.
  value = RegTextToValue(text, typeName);
  jt.commit();
}

void funcPutAccReg(fb::Transaction& tr, QStringView group, QStringView code, QStringView typeName,
                   const TRegValue& value) {
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql(
      "SELECT COUNT(AGROUP) AS RECCNT FROM ACCREG\r\n"
      "WHERE (AGROUP=:AGROUP) AND (ACODE=:ACODE)");
  q.paramByName("AGROUP").setString(sj(group));
  q.paramByName("ACODE").setString(sj(code));
  q.execQuery();
  // COUNT returns a row even when nothing matches, so the number has to be checked, not just
  // eof().
  const bool exists = !q.eof() && q.fieldByName("RECCNT").asInteger() > 0;
  q.close();

  fb::Query w(tr);
  if (exists) {
    // An update leaves ATYPE as it was when the row was inserted. The :ATYPE parameter exists only
    // in the insert statement, which is why it is bound only in that branch.
    w.setSql(
        "UPDATE ACCREG SET ATEXT=:ATEXT\r\n"
        "WHERE AGROUP=:AGROUP AND ACODE=:ACODE");
  } else {
    w.setSql(
        "INSERT INTO ACCREG(AGROUP,ACODE,ATYPE,ATEXT)\r\n"
        "VALUES(:AGROUP,:ACODE,:ATYPE,:ATEXT)");
    w.paramByName("ATYPE").setString(sj(typeName));
  }
  w.paramByName("AGROUP").setString(sj(group));
  w.paramByName("ACODE").setString(sj(code));
  // An unknown type name yields no text, and ATEXT is then set to NULL.
  if (const auto text = RegValueToText(value, typeName))
    w.paramByName("ATEXT").setString(*text);
  else
    w.paramByName("ATEXT").setNull();
  w.execQuery();
  jt.commit();
}

// Deleting a setting that does not exist is not an error. The next funcGetAccReg for it inserts
// the row again with that call's default.
void funcDeleteAccReg(fb::Transaction& tr, QStringView group, QStringView code) {
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql(
      "DELETE FROM ACCREG\r\n"
      "WHERE (AGROUP=:AGROUP) AND (ACODE=:ACODE)");
  q.paramByName("AGROUP").setString(sj(group));
  q.paramByName("ACODE").setString(sj(code));
  q.execQuery();
  jt.commit();
}

// Returns false when there is no row and then leaves kindName and value untouched. A picture comes
// back as the path of a newly written temporary file, a memo as text. For any other kind the
// result is true, kindName tells the stored kind, and value keeps what the caller put in.
bool funcGetAccRegBlob(fb::Transaction& tr, QStringView group, QStringView key, QString& kindName,
                       TRegValue& value) {
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql(
      "SELECT FGROUP,FKEY,FTYPE,FVALUE FROM ACCREG_BLOB_BINARY\r\n"
      "WHERE FGROUP=:FGROUP AND FKEY=:FKEY");
  q.paramByName("FGROUP").setString(sj(group));
  q.paramByName("FKEY").setString(sj(key));
  q.execQuery();
  if (q.eof()) {
    q.close();
    jt.commit();
    return false;
  }
  // The fields are copied out before q.close(), since the rest of the function works without the
  // open query.
  const QString kind = cp932::decode(q.fieldByName("FTYPE").asString());
  const std::string bytes = q.fieldByName("FVALUE").asString();
  q.close();
  kindName = kind;
  if (isPictureKind(kind)) {
    // The caller sees one common kind for all pictures; the stored kind still selects the file
    // extension below, where only kJpg gives .jpg.
    kindName = QString::fromUtf16(blobkind::kPicture);
    const char* ext = kind == QStringView(blobkind::kJpg) ? ".jpg" : ".bmp";
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
    const std::filesystem::path dir = environment().userTempDir.empty()
                                          ? std::filesystem::temp_directory_path()
                                          : environment().userTempDir;
    // Two pictures read within the same second must not overwrite each other.
    std::filesystem::path file = dir / ("accreg-" + stamp + ext);
    // Tries the suffixes -1, -2 and so on until a name is free. The file remains after the call,
    // because the caller receives only its path.
    for (int n = 1; std::filesystem::exists(file); ++n)
      file = dir / ("accreg-" + stamp + "-" + std::to_string(n) + ext);
    if (!fileutil::writeFileAtomically(file, bytes).ok())
      throw std::runtime_error("画像ファイルを書き込めません: " + file.string());
    value = file.string();
  } else if (kind == QStringView(blobkind::kMemo)) {
    value = memoLines(bytes);
  }
  jt.commit();
  return true;
}

void funcPutAccRegBlob(fb::Transaction& tr, QStringView group, QStringView key,
                       QStringView kindName, const TRegValue& value) {
  // The picture is read before anything is written, so a missing file changes nothing.
  std::optional<std::string> object;
  // For a picture the value is a file path, and the file's bytes are stored, not the path. Any
  // kind other than picture or memo leaves object empty, which writes NULL further down.
  if (isPictureKind(kindName))
    object = readWholeFile(std::filesystem::path(RegValueAsText(value)));
  else if (kindName == QStringView(blobkind::kMemo))
    object = memoLines(RegValueAsText(value));

  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql(
      "SELECT COUNT(FGROUP) AS RECCNT FROM ACCREG_BLOB_BINARY\r\n"
      "WHERE (FGROUP=:FGROUP) AND (FKEY=:FKEY)");
  q.paramByName("FGROUP").setString(sj(group));
  q.paramByName("FKEY").setString(sj(key));
  q.execQuery();
  const bool exists = !q.eof() && q.fieldByName("RECCNT").asInteger() > 0;
  q.close();

  fb::Query w(tr);
  if (exists)
    w.setSql(
        "UPDATE ACCREG_BLOB_BINARY SET FTYPE=:FTYPE,FVALUE=:FVALUE\r\n"
        "WHERE FGROUP=:FGROUP AND FKEY=:FKEY");
  else
    w.setSql(
        "INSERT INTO ACCREG_BLOB_BINARY(FGROUP,FKEY,FTYPE,FVALUE)\r\n"
        "VALUES(:FGROUP,:FKEY,:FTYPE,:FVALUE)");
  w.paramByName("FGROUP").setString(sj(group));
  w.paramByName("FKEY").setString(sj(key));
  // Unlike the type of a plain setting, the kind is replaced on update too, because it must
  // describe the bytes written with it. It is stored as given, so the reader can still tell kJpg
  // from the other picture kinds.
  w.paramByName("FTYPE").setString(sj(kindName));
  if (object)
    w.paramByName("FVALUE").setString(*object);
  else
    w.paramByName("FVALUE").setNull();
  w.execQuery();
  jt.commit();
}

// The report settings join a caller's transaction like every other setting: committing or
// rolling back a transaction that the caller holds open would end the caller's work halfway.
void funcGetHoukokuReg(fb::Transaction& tr, QStringView group, QStringView code,
                       QStringView typeName, TRegValue& value, QStringView defaultText) {
  // An empty default becomes one blank here, before the insert, so the blank is also what is
  // stored; funcGetAccReg adds it only to the returned value.
  const std::string def = defaultText.isEmpty() ? std::string(" ") : sj(defaultText);
  // Set before the query so that the caller holds the default even if the row's text is empty or
  // the database access throws.
  value = def;
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("SELECT MDTEXT1 FROM MSD_HOUKOKU WHERE MDGROUP=:MDGROUP AND MDCODE=:MDCODE ");
  q.paramByName("MDGROUP").setString(sj(group));
  q.paramByName("MDCODE").setString(sj(code));
  q.execQuery();
  if (!q.eof()) {
    const std::string text = q.fieldByName("MDTEXT1").asString();
    q.close();
    // The text is handed over unconverted, so value is a string whatever typeName says; typeName
    // is only recorded in a newly inserted row.
    if (!text.empty()) value = text;
  } else {
    q.close();
    fb::Query ins(tr);
    ins.setSql(
        "INSERT INTO MSD_HOUKOKU(MDGROUP,MDCODE,MDTYPE,MDTEXT1) "
        "VALUES(:MDGROUP,:MDCODE,:MDTYPE,:MDTEXT1)");
    ins.paramByName("MDGROUP").setString(sj(group));
    ins.paramByName("MDCODE").setString(sj(code));
    ins.paramByName("MDTYPE").setString(sj(typeName));
    ins.paramByName("MDTEXT1").setString(def);
    ins.execQuery();
  }
  jt.commit();
}

// ---------------------------------------------------------------------------------------
// The same on the data module's company database transaction.

void funcGetAccReg(QStringView group, QStringView code, QStringView typeName, TRegValue& value,
                   QStringView defaultText) {
  funcGetAccReg(DM().IBTransactionDAT, group, code, typeName, value, defaultText);
}

void funcPutAccReg(QStringView group, QStringView code, QStringView typeName,
                   const TRegValue& value) {
  funcPutAccReg(DM().IBTransactionDAT, group, code, typeName, value);
}

void funcDeleteAccReg(QStringView group, QStringView code) {
  funcDeleteAccReg(DM().IBTransactionDAT, group, code);
}

bool funcGetAccRegBlob(QStringView group, QStringView key, QString& kindName, TRegValue& value) {
  return funcGetAccRegBlob(DM().IBTransactionDAT, group, key, kindName, value);
}

void funcPutAccRegBlob(QStringView group, QStringView key, QStringView kindName,
                       const TRegValue& value) {
  funcPutAccRegBlob(DM().IBTransactionDAT, group, key, kindName, value);
}

void funcGetHoukokuReg(QStringView group, QStringView code, QStringView typeName, TRegValue& value,
                       QStringView defaultText) {
  funcGetHoukokuReg(DM().IBTransactionDAT, group, code, typeName, value, defaultText);
}
