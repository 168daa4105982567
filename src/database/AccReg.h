#pragma once
// Named settings of a company database: ACCREG (typed values kept as text),
// ACCREG_BLOB_BINARY (pictures and memos) and MSD_HOUKOKU (report settings).
//
// A setting is addressed by a group name and a code name ("基本設定" / "科目コード桁数") and
// read with a type name; reading a setting that is missing creates it with the caller's
// default, so every data set ends up holding every setting the programs have asked for.
//
// Every operation joins the caller's transaction when it is already active and then neither
// commits nor rolls it back; otherwise it runs in a transaction of its own that it commits,
// or rolls back when anything fails. Database errors reach the caller unchanged (fb::FbError);
// nothing is shown here. The overloads without a transaction work on the data module's
// company database transaction IBTransactionDAT.
//
// Group, code and type names are program constants and are passed as Unicode; they are
// stored as CP932. Text values are CP932 bytes, as the database holds them.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Currency.h"
#include "platform/Date.h"

namespace fb {
class Transaction;
}

// The type names of ACCREG (and of the system database's SYSREG).
namespace regtype {
inline constexpr char16_t kText[] = u"文字";
inline constexpr char16_t kBool[] = u"論理";
inline constexpr char16_t kDate[] = u"日付";
inline constexpr char16_t kInteger[] = u"整数";
inline constexpr char16_t kCurrency[] = u"金額";
inline constexpr char16_t kReal[] = u"実数";
}  // namespace regtype

// The kind names of ACCREG_BLOB_BINARY. "BMP" and "JPG" are pictures too.
namespace blobkind {
inline constexpr char16_t kPicture[] = u"画像";
inline constexpr char16_t kBmp[] = u"BMP";
inline constexpr char16_t kJpg[] = u"JPG";
inline constexpr char16_t kMemo[] = u"メモ";
}  // namespace blobkind

// What a read with a type name that is none of the known ones returns, as a text value.
inline constexpr char kRegDataTypeError[] = "Data Type Error";

// A setting's value: text (CP932 bytes), boolean, date, integer, currency or real.
using TRegValue = std::variant<std::string, bool, TDate, std::int32_t, Currency, double>;

// true exactly when the text, upper-cased, is "TRUE" ("true" reads true, "1" false).
bool RegTextIsTrue(std::string_view text);
// "TRUE" or "FALSE".
std::string BoolToRegText(bool value);

// The text conversions of the settings tables. Text that does not parse as the type gives 0
// (or false) without an error. strictBool: only "TRUE" itself is true (the system database's
// rule); otherwise RegTextIsTrue. An unknown type name gives the text "Data Type Error".
TRegValue RegTextToValue(std::string_view text, QStringView typeName, bool strictBool = false);
// The text written for a value under a type name: "TRUE"/"FALSE", "yyyy/mm/dd" (empty for
// the date 0), decimal digits, the currency value with up to four decimals, the real in its
// shortest exact form. nullopt for an unknown type name (the column then gets no value).
// A value of another kind than the type is converted as far as it sensibly can be.
std::optional<std::string> RegValueToText(const TRegValue& value, QStringView typeName);

// Accessors that convert whatever the variant holds (for callers that read a setting of a
// known type): text as its text form, integer from text or number (0 when it does not parse).
std::string RegValueAsText(const TRegValue& value);
std::int32_t RegValueAsInteger(const TRegValue& value);
bool RegValueAsBool(const TRegValue& value);
TDate RegValueAsDate(const TRegValue& value);

// Date text of the short date format: "yyyy/m/d" with one or two digit month and day.
// A date outside 1..9999 or a text that is no date gives the date 0.
TDate ParseRegDate(std::string_view text);
std::string FormatRegDate(TDate date);

// Reads one ACCREG setting; creates it with the default text and the caller's type name when
// missing. An empty text reads as one blank " " (a text setting) before conversion.
void funcGetAccReg(fb::Transaction& tr, QStringView group, QStringView code, QStringView typeName,
                   TRegValue& value, QStringView defaultText);
void funcGetAccReg(QStringView group, QStringView code, QStringView typeName, TRegValue& value,
                   QStringView defaultText);

// Writes one ACCREG setting: an existing row keeps its stored type name, a new row gets the
// caller's.
void funcPutAccReg(fb::Transaction& tr, QStringView group, QStringView code, QStringView typeName,
                   const TRegValue& value);
void funcPutAccReg(QStringView group, QStringView code, QStringView typeName,
                   const TRegValue& value);

void funcDeleteAccReg(fb::Transaction& tr, QStringView group, QStringView code);
void funcDeleteAccReg(QStringView group, QStringView code);

// Reads one ACCREG_BLOB_BINARY entry. No row: false, kind and value untouched. A picture is
// written to a new file "accreg-yyyymmddhhnnss.bmp|.jpg" in the user temporary folder and
// the value is that file's path (kind "画像"); a memo's value is its text, line by line with
// CRLF. Another kind leaves the value untouched.
bool funcGetAccRegBlob(fb::Transaction& tr, QStringView group, QStringView key, QString& kindName,
                       TRegValue& value);
bool funcGetAccRegBlob(QStringView group, QStringView key, QString& kindName, TRegValue& value);

// Writes one ACCREG_BLOB_BINARY entry with the caller's kind name. A picture's value is the
// path of the file whose bytes are stored (std::string, native); a memo's value is its text,
// stored as lines with CRLF; any other kind stores no object. A picture file that cannot be
// read throws std::runtime_error before anything is written.
void funcPutAccRegBlob(fb::Transaction& tr, QStringView group, QStringView key,
                       QStringView kindName, const TRegValue& value);
void funcPutAccRegBlob(QStringView group, QStringView key, QStringView kindName,
                       const TRegValue& value);

// Reads one MSD_HOUKOKU setting as text: the stored text when the row holds a non-empty one,
// otherwise the default (one blank when there is no default); a missing row is created
// with the default.
void funcGetHoukokuReg(fb::Transaction& tr, QStringView group, QStringView code,
                       QStringView typeName, TRegValue& value, QStringView defaultText);
void funcGetHoukokuReg(QStringView group, QStringView code, QStringView typeName, TRegValue& value,
                       QStringView defaultText);
