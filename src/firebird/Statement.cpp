/*
 * Runs SQL statements with named parameters against Firebird and converts the columns of the
 * current row to the program's own types. Text set on a statement is translated to positional
 * markers, prepared on first execution, and sent with a message built from the parameter values. A
 * query then opens a cursor and loads its first row at once, while other statements execute
 * directly. One output buffer, outBuf_, holds the current row, and every Field reads from it
 * through its owner, so values change with each fetch. A statement is listed in both its database
 * and its transaction, and a prepared handle may go back to the database for reuse.
 */
#include "firebird/Statement.h"

#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "firebird/Api.h"
#include "firebird/Cancel.h"
#include "firebird/Database.h"
#include "firebird/NamedParams.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"

namespace fb {

using detail::Status;
using detail::throwClientError;

namespace {

// Unsigned copies of the ibase.h codes, to match what the metadata calls return. They are the even
// codes, without the nullable bit, so a type must have its low bit cleared before it is compared.
constexpr unsigned kSqlText = SQL_TEXT, kSqlVarying = SQL_VARYING, kSqlShort = SQL_SHORT,
                   kSqlLong = SQL_LONG, kSqlInt64 = SQL_INT64, kSqlFloat = SQL_FLOAT,
                   kSqlDouble = SQL_DOUBLE, kSqlDate = SQL_TYPE_DATE, kSqlTime = SQL_TYPE_TIME,
                   kSqlTimestamp = SQL_TIMESTAMP, kSqlBlob = SQL_BLOB, kSqlBoolean = SQL_BOOLEAN;

// Folds only a to z, independent of the locale; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Reads, row changes and procedure calls: the statements a database keeps for reuse. DDL
// and the rest are prepared each time.
bool isKeptType(unsigned type) {
  switch (type) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure:
      return true;
    default:
      return false;
  }
}

// Zero or a negative n gives 1. The largest power that fits is 10^18.
std::int64_t pow10(int n) {
  std::int64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// "123.4500" style text of value x 10^scale, trailing zeros of the fraction dropped.
std::string scaledText(std::int64_t value, int scale) {
  if (scale >= 0) return std::to_string(value);
  const bool neg = value < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit value, which has no
  // positive counterpart.
  const unsigned long long mag =
      neg ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  const unsigned long long div = static_cast<unsigned long long>(pow10(-scale));
  std::string s = std::to_string(mag / div);
  unsigned long long frac = mag % div;
  if (frac != 0) {
    // Adding div and cutting the first digit keeps the leading zeros: 1205 with scale -2 leaves 5,
    // 5 + 100 is "105", and the result is "12.05".
    std::string f = std::to_string(frac + div).substr(1);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  // The sign is added last because the whole part can be zero: -5 with scale -2 becomes "-0.05".
  return neg ? '-' + s : s;
}

std::string dateText(TDate d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", d.year(), d.month(), d.day());
  return buf;
}

std::string timeText(unsigned iscTime) {
  // The engine counts time in ten-thousandths of a second; the division drops the fraction instead
  // of rounding it.
  const unsigned secs = iscTime / ISC_TIME_SECONDS_PRECISION;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

std::string trimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Accepts blanks around the number, but what is left must be consumed to its end, so "12a" and
// "12.5" throw. A number too large for 64 bits gives the same message.
std::int64_t parseInteger(const std::string& text, const std::string& field) {
  std::string t = trimBlanks(text);
  std::size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos)
    throwClientError("'" + text + "' is not an integer value (" + field + ")");
  std::int64_t v = 0;
  const char* first = t.data() + b;
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  if (*first == '+') ++first;
  auto [p, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size())
    throwClientError("'" + text + "' is not an integer value (" + field + ")");
  return v;
}

// Exact decimal text -> value x 10^4, half away from zero beyond four places.
Currency parseCurrency(const std::string& text, const std::string& field) {
  if (std::optional<Currency> v = Currency::parse(text)) return *v;
  throwClientError("'" + text + "' is not a number (" + field + ")");
}

}  // namespace

// ---------------------------------------------------------------------------------- Param

void Param::setString(std::string_view cp932Bytes) {
  // kind_ decides which members count. The setters leave the others as they were, so read a value
  // only after looking at kind_.
  kind_ = Kind::Text;
  text_.assign(cp932Bytes);
}

// Stores the number unscaled with its power of ten: 12345 with scale -2 stands for 123.45.
// buildInput passes both on, so nothing is rounded here.
void Param::setScaled(std::int64_t value, int scale) {
  kind_ = Kind::Scaled;
  int_ = value;
  scale_ = scale;
}

void Param::setDouble(double v) {
  kind_ = Kind::Double;
  double_ = v;
}

void Param::setDate(TDate d) {
  kind_ = Kind::Date;
  int_ = d.serial();
}

// The day goes into int_, as for a plain date, and the time is kept apart in whole seconds.
void Param::setTimestamp(TDate d, std::int32_t secondsOfDay) {
  kind_ = Kind::Timestamp;
  int_ = d.serial();
  seconds_ = secondsOfDay;
}

void Param::setBoolean(bool v) {
  kind_ = Kind::Boolean;
  int_ = v ? 1 : 0;
}

// ---------------------------------------------------------------------------------- Field

const unsigned char* Field::data() const { return owner_->outBuf_.data() + offset_; }

// Without a current row each field counts as null. The conversions test this first, so before a
// fetch or after the last row they return an empty or zero value and do not read old bytes.
bool Field::isNull() const {
  if (!owner_ || !owner_->rowValid_) return true;
  std::int16_t n = 0;
  std::memcpy(&n, owner_->outBuf_.data() + nullOffset_, sizeof n);
  return n != 0;
}

// Returns the stored number without applying scale_. The default branch reads eight bytes and is
// right only for 64-bit columns; the callers come here with the three integer types alone. Values
// are copied by memcpy, so the buffer need not be viewed through a pointer of another type.
std::int64_t Field::integerValue() const {
  switch (type_) {
    case kSqlShort: {
      std::int16_t v;
      std::memcpy(&v, data(), sizeof v);
      return v;
    }
    case kSqlLong: {
      std::int32_t v;
      std::memcpy(&v, data(), sizeof v);
      return v;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, data(), sizeof v);
      return v;
    }
  }
}

// The row holds only the blob's id, and the content is fetched from the server on each call. That
// needs the transaction still active, even though the row itself is already in memory.
std::string Field::blobText() const {
  Transaction* tr = owner_->tr_;
  if (!tr || !tr->active() || !owner_->db_ || !owner_->db_->connected())
    throwClientError("transaction is not active (" + name_ + ")");
  ISC_QUAD id;
  std::memcpy(&id, data(), sizeof id);
  Status st;
  Firebird::IBlob* blob = owner_->db_->handle()->openBlob(&st, tr->handle(), &id, 0, nullptr);
  st.check();
  std::string out;
  char buf[16384];
  for (;;) {
    unsigned got = 0;
    // A segment larger than the buffer arrives in several pieces. The loop therefore appends
    // whatever came and stops only when the server says there is no more data.
    const int r = blob->getSegment(&st, sizeof buf, buf, &got);
    if (st.failed()) {
      FbError e = st.error();
      blob->release();
      throw e;
    }
    out.append(buf, got);
    if (r == Firebird::IStatus::RESULT_NO_DATA) break;
  }
  blob->close(&st);
  // A successful close also releases the blob. A failed one does not, and since the text is
  // already complete its error is not reported.
  if (st.failed()) blob->release();
  return out;
}

std::string Field::asString() const {
  if (isNull()) return {};
  switch (type_) {
    case kSqlText:
      // CHAR columns are padded with blanks to their full length, so the padding is removed.
      // VARCHAR below keeps its trailing blanks, since they are part of the value.
      return trimBlanks(std::string(reinterpret_cast<const char*>(data()), length_));
    case kSqlVarying: {
      std::uint16_t n;
      std::memcpy(&n, data(), sizeof n);
      // The two bytes skipped are the length that precedes the text. It is capped by the column's
      // declared length.
      return std::string(reinterpret_cast<const char*>(data()) + 2, std::min<unsigned>(n, length_));
    }
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64:
      return scaledText(integerValue(), scale_);
    case kSqlFloat:
    case kSqlDouble: {
      char buf[40];
      // Fifteen digits are what a double holds reliably, so 0.1 prints as 0.1 and not with the
      // noise of its binary form.
      std::snprintf(buf, sizeof buf, "%.15g", asDouble());
      return buf;
    }
    case kSqlDate:
      return dateText(asDate());
    case kSqlTimestamp: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, data(), sizeof ts);
      std::string s = dateText(asDate());
      // A timestamp at exactly midnight is shown as a date alone.
      if (ts.timestamp_time != 0) s += ' ' + timeText(ts.timestamp_time);
      return s;
    }
    case kSqlTime: {
      ISC_TIME t;
      std::memcpy(&t, data(), sizeof t);
      return timeText(t);
    }
    case kSqlBlob:
      return blobText();
    case kSqlBoolean:
      return *data() ? "True" : "False";
    default:
      throwClientError("field " + name_ + " has a type this program does not read");
  }
}

std::int64_t Field::asInt64() const {
  if (isNull()) return 0;
  switch (type_) {
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64:
      // Decimals are cut toward zero: 1999 with scale -2 gives 19, and -1999 gives -19.
      return scale_ >= 0 ? integerValue() * pow10(scale_) : integerValue() / pow10(-scale_);
    case kSqlFloat:
    case kSqlDouble: {
      const double d = std::trunc(asDouble());
      // Written as a negated range test so that NaN, which fails every comparison, is refused too.
      // The limits lie just inside the 64-bit range, so the cast that follows is always defined.
      if (!(d >= -9.2e18 && d <= 9.2e18)) throwClientError("value out of range (" + name_ + ")");
      return static_cast<std::int64_t>(d);
    }
    case kSqlText:
    case kSqlVarying:
      // Text must be a whole number: a NUMERIC column holding 12.5 gives 12, but the text "12.5"
      // throws.
      return parseInteger(asString(), name_);
    case kSqlBoolean:
      return *data() ? 1 : 0;
    default:
      throwClientError("field " + name_ + " is not a number");
  }
}

// Reads the value in 64 bits first, so one that does not fit 32 bits throws and is not silently
// cut.
std::int32_t Field::asInteger() const {
  const std::int64_t v = asInt64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throwClientError("value out of range for an integer (" + name_ + ")");
  return static_cast<std::int32_t>(v);
}

double Field::asDouble() const {
  if (isNull()) return 0;
  switch (type_) {
    case kSqlFloat: {
      float f;
      std::memcpy(&f, data(), sizeof f);
      return f;
    }
    case kSqlDouble: {
      double d;
      std::memcpy(&d, data(), sizeof d);
      return d;
    }
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64:
      return static_cast<double>(integerValue()) * std::pow(10.0, scale_);
    case kSqlText:
    case kSqlVarying: {
      const std::string s = asString();
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      // Empty text is tested separately, because strtod then stops at the start, which is also the
      // end, and would pass as zero.
      if (s.empty() || end != s.c_str() + s.size())
        throwClientError("'" + s + "' is not a number (" + name_ + ")");
      return d;
    }
    default:
      throwClientError("field " + name_ + " is not a number");
  }
}

Currency Field::asCurrency() const {
  if (isNull()) return {};
  switch (type_) {
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64: {
      const std::int64_t v = integerValue();
      // Currency holds ten-thousandths in its raw value, so a column with four decimals is taken
      // over unchanged.
      if (scale_ == -4) return Currency::fromRaw(v);
      if (scale_ > -4) {
        std::int64_t raw = 0;
        // Fewer decimals are scaled up: 12345 with scale -2 is multiplied by 100 and gives the raw
        // value 1234500, or 123.45.
        if (__builtin_mul_overflow(v, pow10(4 + scale_), &raw))
          throw CurrencyOverflow("currency overflow");
        return Currency::fromRaw(raw);
      }
      // More than four decimals: half away from zero, like the amounts' own rounding.
      const std::int64_t div = pow10(-4 - scale_);
      // Division cuts toward zero and the remainder keeps the sign of v, so each direction has its
      // own correction. With scale -6, 1234567 gives 12345 remainder 67, which rounds to 12346
      // (1.2346); -1234550 gives -12345 remainder -50 and becomes -12346.
      std::int64_t q = v / div;
      const std::int64_t r = v % div;
      if (r >= div / 2 && div > 1) ++q;
      if (r <= -(div / 2) && div > 1) --q;
      return Currency::fromRaw(q);
    }
    case kSqlFloat:
    case kSqlDouble: {
      const double d = std::round(asDouble() * 10000.0);
      if (!(d >= -9.2e18 && d <= 9.2e18)) throw CurrencyOverflow("currency overflow");
      return Currency::fromRaw(static_cast<std::int64_t>(d));
    }
    case kSqlText:
    case kSqlVarying:
      return parseCurrency(asString(), name_);
    default:
      throwClientError("field " + name_ + " is not a number");
  }
}

TDate Field::asDate() const {
  if (isNull()) return {};
  switch (type_) {
    case kSqlDate: {
      ISC_DATE d;
      std::memcpy(&d, data(), sizeof d);
      // The engine and TDate count days from different starting points. kIscDateOffset bridges
      // them, and buildInput adds the same offset on the way in.
      return TDate::fromSerial(d - detail::kIscDateOffset);
    }
    case kSqlTimestamp: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, data(), sizeof ts);
      return TDate::fromSerial(ts.timestamp_date - detail::kIscDateOffset);
    }
    case kSqlText:
    case kSqlVarying: {
      const std::string s = asString();
      int y = 0;
      unsigned m = 0, d = 0;
      char sep1 = 0, sep2 = 0;
      // Expects year, month, day with the same separator twice. Whatever follows the day is not
      // looked at, so "2024/01/05 10:00:00" gives its date.
      if (std::sscanf(s.c_str(), "%d%c%u%c%u", &y, &sep1, &m, &sep2, &d) == 5 && sep1 == sep2 &&
          (sep1 == '/' || sep1 == '-' || sep1 == '.')) {
        const auto ymd = std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d);
        // Refuses days the calendar does not have, such as 2024-02-30.
        if (ymd.ok()) return TDate::fromYmd(ymd);
      }
      throwClientError("'" + s + "' is not a date (" + name_ + ")");
    }
    default:
      throwClientError("field " + name_ + " is not a date");
  }
}

bool Field::asBoolean() const {
  if (isNull()) return false;
  if (type_ == kSqlBoolean) return *data() != 0;
  // Other types count as true when their whole part is not zero, so a numeric 0.5 is false. Text
  // must be an integer, or asInt64 throws.
  return asInt64() != 0;
}

// ------------------------------------------------------------------------------ Statement

Statement::Statement(Transaction& tr) { bind(tr.database(), &tr); }

// unprepare() must run first, because it may hand the prepared handle back through db_, which
// unbind() clears.
Statement::~Statement() {
  unprepare();
  unbind();
}

// Both lists hold plain pointers to this object, so it has to leave them before it dies or moves
// to another transaction.
void Statement::bind(Database* db, Transaction* tr) {
  db_ = db;
  tr_ = tr;
  if (db_) db_->statements_.push_back(this);
  if (tr_) tr_->statements_.push_back(this);
}

void Statement::unbind() {
  if (db_) std::erase(db_->statements_, this);
  if (tr_) std::erase(tr_->statements_, this);
  db_ = nullptr;
  tr_ = nullptr;
}

// Closes the cursor, which cannot outlive its transaction, but keeps the database link and the
// prepared handle for a later setTransaction().
void Statement::forgetTransaction() {
  close();
  if (tr_) std::erase(tr_->statements_, this);
  tr_ = nullptr;
}

void Statement::forgetDatabase() {
  // The database already freed the statement handle before it detached.
  if (tr_) std::erase(tr_->statements_, this);
  db_ = nullptr;
  tr_ = nullptr;
}

void Statement::setTransaction(Transaction& tr) {
  if (&tr == tr_) return;
  // A handle belongs to one database and survives a change of transaction within it. For another
  // database it is given up here, while db_ still names the old one.
  if (tr.database() != db_) unprepare();
  close();
  unbind();
  bind(tr.database(), &tr);
}

void Statement::setSql(std::string sql) {
  // Setting the same text again keeps the prepared handle and the parameter values. New text
  // discards both, and pointers obtained from findParam are then invalid.
  if (sql == sql_ && !translated_.empty()) return;
  // Must come before translated_ is replaced, since unprepare() files the old handle under the old
  // text.
  unprepare();
  sql_ = std::move(sql);
  TranslatedSql t = translateNamedParams(sql_);
  translated_ = std::move(t.sql);
  params_.clear();
  positions_.clear();
  // positions_ maps each marker to its parameter, so a repeated name shares one value: markers a,
  // b, a give two parameters and the positions 0, 1, 0. A marker without a name always gets a
  // parameter of its own.
  for (const std::string& name : t.markers) {
    std::size_t index = params_.size();
    if (!name.empty()) {
      for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name() == name) index = i;
    }
    if (index == params_.size()) params_.emplace_back(name);
    positions_.push_back(index);
  }
}

// The rest of the class works on CP932 bytes, so a character without a CP932 form is refused here
// and never reaches the server.
void Statement::setSqlText(const QString& sql) {
  std::string bytes;
  try {
    bytes = cp932::encode(sql);
  } catch (const Cp932Error& e) {
    throwClientError(std::string("SQL text cannot be written in Shift_JIS: ") + e.what());
  }
  setSql(std::move(bytes));
}

void Statement::requireActiveTransaction() const {
  if (!db_ || !db_->connected()) throwClientError("database is not connected");
  if (!tr_ || !tr_->active()) throwClientError("transaction is not active");
}

// Does nothing when a handle is already there, so execQuery() can call it every time.
void Statement::prepare() {
  if (stmt_) return;
  requireActiveTransaction();
  if (translated_.empty()) throwClientError("SQL text is empty");
  Status st;
  // A handle kept from an earlier use of the same translated text saves a round of preparation;
  // only when there is none is the server asked.
  Firebird::IStatement* s = db_->takeKept(translated_);
  if (!s) {
    const CallScope call(db_->handle());
    s = db_->handle()->prepare(&st, tr_->handle(), static_cast<unsigned>(translated_.size()),
                               translated_.c_str(), static_cast<unsigned>(db_->sqlDialect()),
                               Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed()) {
      if (s) s->release();
      throw st.error();
    }
  }
  stmt_ = s;
  // Stays false until everything below has succeeded, so that the unprepare() in the error path
  // frees the handle and does not offer it for reuse.
  reusable_ = false;
  try {
    stmtType_ = stmt_->getType(&st);
    st.check();
    inMeta_ = stmt_->getInputMetadata(&st);
    st.check();
    outMeta_ = stmt_->getOutputMetadata(&st);
    st.check();
    const unsigned inCount = inMeta_->getCount(&st);
    st.check();
    // buildInput walks the server's parameters by marker position, so the two counts must agree
    // before any value is sent.
    if (inCount != positions_.size())
      throwClientError("parameter markers do not match the statement (" + std::to_string(inCount) +
                       " / " + std::to_string(positions_.size()) + ")");
    const unsigned n = outMeta_->getCount(&st);
    st.check();
    fields_.clear();
    fields_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      Field f;
      f.owner_ = this;
      f.name_ = outMeta_->getAlias(&st, i);
      // The low bit only says that the column may be null. It is cleared so the type can be
      // compared with the constants above; nulls are found through the null offset.
      f.type_ = outMeta_->getType(&st, i) & ~1u;
      f.subType_ = outMeta_->getSubType(&st, i);
      f.length_ = outMeta_->getLength(&st, i);
      f.scale_ = outMeta_->getScale(&st, i);
      f.charSet_ = outMeta_->getCharSet(&st, i);
      f.offset_ = outMeta_->getOffset(&st, i);
      f.nullOffset_ = outMeta_->getNullOffset(&st, i);
      st.check();
      fields_.push_back(std::move(f));
    }
    // The offsets stored in the fields refer to a message of exactly this layout and length.
    outBuf_.assign(outMeta_->getMessageLength(&st), 0);
    st.check();
  } catch (...) {
    unprepare();
    throw;
  }
  reusable_ = isKeptType(stmtType_);
}

// Ends any cursor first, then gives up the metadata and the handle. Fields are cleared as well, so
// pointers from findField do not survive this call.
void Statement::unprepare() {
  close();
  detail::releaseRef(inMeta_);
  detail::releaseRef(outMeta_);
  if (stmt_) {
    // When keep() accepts the handle, the database owns it from then on; in every other case it is
    // freed here.
    if (!(reusable_ && keepPrepared_ && db_ && db_->keep(translated_, stmt_)))
      detail::freeStatement(stmt_);
    stmt_ = nullptr;
  }
  reusable_ = false;
  fields_.clear();
  outBuf_.clear();
}

Param* Statement::findParam(std::string_view name) {
  for (Param& p : params_)
    if (!p.name().empty() && sameName(p.name(), name)) return &p;
  return nullptr;
}

Param& Statement::paramByName(std::string_view name) {
  if (Param* p = findParam(name)) return *p;
  throwClientError("parameter " + std::string(name) + " not found");
}

void Statement::clearParams() {
  for (Param& p : params_) p.setNull();
}

const Field* Statement::findField(std::string_view name) const {
  for (const Field& f : fields_)
    if (sameName(f.name(), name)) return &f;
  return nullptr;
}

const Field& Statement::fieldByName(std::string_view name) const {
  if (const Field* f = findField(name)) return *f;
  throwClientError("field " + std::string(name) + " not found");
}

// Works in two passes: the first describes each value's type, the second writes the values at the
// offsets the library computed from that description. On return the caller owns meta and must
// release it. A statement without markers gets a null meta and an empty buffer.
std::vector<unsigned char> Statement::buildInput(Firebird::IMessageMetadata*& meta) {
  meta = nullptr;
  if (positions_.empty()) return {};
  Status st;
  Firebird::IMetadataBuilder* b = inMeta_->getBuilder(&st);
  st.check();
  struct Release {
    Firebird::IMetadataBuilder* b;
    ~Release() { b->release(); }
  } guard{b};
  // The message says what we hand over; the server converts it to the parameter's own
  // type, so no value is narrowed or rounded on this side.
  for (unsigned i = 0; i < positions_.size(); ++i) {
    const Param& p = params_[positions_[i]];
    const unsigned origType = inMeta_->getType(&st, i) & ~1u;
    const unsigned origCharSet = inMeta_->getCharSet(&st, i);
    st.check();
    switch (p.kind_) {
      // A null keeps the type the server described; only its flag is set in the second pass.
      case Param::Kind::Null:
        break;
      case Param::Kind::Text:
        // Text for a blob parameter keeps the blob type and is uploaded in the second pass, so the
        // length limit below does not apply to it.
        if (origType == kSqlBlob) break;
        if (p.text_.size() > 32765) throwClientError("text too long for parameter " + p.name());
        b->setType(&st, i, kSqlVarying);
        b->setLength(&st, i, static_cast<unsigned>(p.text_.size()));
        // The parameter's own character set is used only when it is a text column. For a number or
        // date the text goes with character set 0, NONE, and the server converts it.
        b->setCharSet(&st, i, origType == kSqlText || origType == kSqlVarying ? origCharSet : 0u);
        b->setSubType(&st, i, 0);
        b->setScale(&st, i, 0);
        break;
      case Param::Kind::Scaled:
        b->setType(&st, i, kSqlInt64);
        b->setLength(&st, i, 8);
        b->setScale(&st, i, p.scale_);
        b->setSubType(&st, i, 0);
        b->setCharSet(&st, i, 0);
        break;
      case Param::Kind::Double:
        b->setType(&st, i, kSqlDouble);
        b->setLength(&st, i, 8);
        b->setScale(&st, i, 0);
        b->setSubType(&st, i, 0);
        b->setCharSet(&st, i, 0);
        break;
      case Param::Kind::Date:
        b->setType(&st, i, kSqlDate);
        b->setLength(&st, i, sizeof(ISC_DATE));
        b->setScale(&st, i, 0);
        b->setSubType(&st, i, 0);
        b->setCharSet(&st, i, 0);
        break;
      case Param::Kind::Timestamp:
        b->setType(&st, i, kSqlTimestamp);
        b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
        b->setScale(&st, i, 0);
        b->setSubType(&st, i, 0);
        b->setCharSet(&st, i, 0);
        break;
      case Param::Kind::Boolean:
        b->setType(&st, i, kSqlBoolean);
        b->setLength(&st, i, 1);
        b->setScale(&st, i, 0);
        b->setSubType(&st, i, 0);
        b->setCharSet(&st, i, 0);
        break;
    }
    st.check();
  }
  meta = b->getMetadata(&st);
  st.check();
  std::vector<unsigned char> buf;
  try {
    buf.assign(meta->getMessageLength(&st), 0);
    st.check();
    for (unsigned i = 0; i < positions_.size(); ++i) {
      const Param& p = params_[positions_[i]];
      const unsigned off = meta->getOffset(&st, i);
      const unsigned nullOff = meta->getNullOffset(&st, i);
      const unsigned type = meta->getType(&st, i) & ~1u;
      st.check();
      // The engine takes -1 as null and 0 as a value present.
      std::int16_t nullFlag = p.kind_ == Param::Kind::Null ? -1 : 0;
      std::memcpy(&buf[nullOff], &nullFlag, sizeof nullFlag);
      unsigned char* d = &buf[off];
      switch (p.kind_) {
        case Param::Kind::Null:
          break;
        case Param::Kind::Text:
          // The message carries only a blob id, so the text is first stored as a new blob in the
          // current transaction. A name used at two blob positions creates two blobs.
          if (type == kSqlBlob) {
            ISC_QUAD id{};
            Firebird::IBlob* blob = db_->handle()->createBlob(&st, tr_->handle(), &id, 0, nullptr);
            st.check();
            // Sent in pieces of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464.
            // Empty text sends none and leaves an empty blob.
            for (std::size_t pos = 0; pos < p.text_.size() && !st.failed(); pos += 32768) {
              const std::size_t n = std::min<std::size_t>(32768, p.text_.size() - pos);
              blob->putSegment(&st, static_cast<unsigned>(n), p.text_.data() + pos);
            }
            if (!st.failed()) blob->close(&st);
            // Covers a failed write as well as a failed close. After a successful close the blob
            // is already released and must not be released again.
            if (st.failed()) {
              FbError e = st.error();
              blob->release();
              throw e;
            }
            std::memcpy(d, &id, sizeof id);
          } else {
            // A varying value is a two-byte length followed by the bytes, with no terminator.
            const std::uint16_t n = static_cast<std::uint16_t>(p.text_.size());
            std::memcpy(d, &n, sizeof n);
            std::memcpy(d + 2, p.text_.data(), p.text_.size());
          }
          break;
        case Param::Kind::Scaled:
          std::memcpy(d, &p.int_, 8);
          break;
        case Param::Kind::Double:
          std::memcpy(d, &p.double_, 8);
          break;
        case Param::Kind::Date: {
          const ISC_DATE v = static_cast<ISC_DATE>(p.int_ + detail::kIscDateOffset);
          std::memcpy(d, &v, sizeof v);
          break;
        }
        case Param::Kind::Timestamp: {
          ISC_TIMESTAMP v;
          v.timestamp_date = static_cast<ISC_DATE>(p.int_ + detail::kIscDateOffset);
          // Seconds become the engine's ten-thousandths: 3661 (01:01:01) is stored as 36610000.
          v.timestamp_time = static_cast<ISC_TIME>(p.seconds_) * ISC_TIME_SECONDS_PRECISION;
          std::memcpy(d, &v, sizeof v);
          break;
        }
        case Param::Kind::Boolean:
          *d = p.int_ ? 1 : 0;
          break;
      }
    }
  } catch (...) {
    detail::releaseRef(meta);
    throw;
  }
  return buf;
}

// Leaves a query on its first row, or with no current row when the result is empty. A cursor from
// an earlier run is closed before the new values are sent, so a statement can be executed
// repeatedly with changed parameters.
void Statement::execQuery() {
  requireActiveTransaction();
  prepare();
  close();
  Firebird::IMessageMetadata* meta = nullptr;
  std::vector<unsigned char> in = buildInput(meta);
  // Parameter values (a logon password among them) must not linger in freed memory.
  struct Wipe {
    std::vector<unsigned char>& b;
    ~Wipe() {
      if (!b.empty()) explicit_bzero(b.data(), b.size());
    }
  } wipe{in};
  struct Release {
    // Holds a reference to the pointer, so the metadata is released on every way out, exceptions
    // included.
    Firebird::IMessageMetadata*& m;
    ~Release() { detail::releaseRef(m); }
  } guard{meta};
  // DDL cannot change a table that a kept statement holds.
  if (stmtType_ == isc_info_sql_stmt_ddl) db_->dropKeptStatements();
  Status st;
  const CallScope call(db_->handle());
  const bool hasCursor =
      stmtType_ == isc_info_sql_stmt_select || stmtType_ == isc_info_sql_stmt_select_for_upd;
  if (hasCursor) {
    Firebird::IResultSet* rs =
        stmt_->openCursor(&st, tr_->handle(), meta, in.empty() ? nullptr : in.data(), outMeta_, 0);
    if (st.failed()) {
      if (rs) rs->release();
      throw st.error();
    }
    cursor_ = rs;
    fetch();
  } else {
    // A statement that returns values without a cursor writes them straight into outBuf_, where
    // the fields read them like a fetched row.
    const bool hasOutput = !fields_.empty();
    stmt_->execute(&st, tr_->handle(), meta, in.empty() ? nullptr : in.data(),
                   hasOutput ? outMeta_ : nullptr, hasOutput ? outBuf_.data() : nullptr);
    st.check();
    rowValid_ = hasOutput;  // EXECUTE PROCEDURE: its one output row
  }
}

void Statement::fetch() {
  // Cleared before the call, so a failed fetch cannot leave the previous row looking current.
  rowValid_ = false;
  if (!cursor_) return;
  Status st;
  const CallScope call(db_ ? db_->handle() : nullptr);
  const int r = cursor_->fetchNext(&st, outBuf_.data());
  if (st.failed()) {
    FbError e = st.error();
    close();
    throw e;
  }
  if (r == Firebird::IStatus::RESULT_OK) {
    rowValid_ = true;
  } else {
    close();  // end of data: free the cursor at once
  }
}

// Since execution already loaded the first row, a loop reads the row before it calls next().
// Without a cursor, the single row of a procedure call is dropped and the result is false.
bool Statement::next() {
  if (cursor_) {
    fetch();
  } else {
    rowValid_ = false;
  }
  return rowValid_;
}

// Ends the cursor but keeps the statement prepared. Calling it without a cursor only invalidates
// the row.
void Statement::close() {
  rowValid_ = false;
  if (cursor_) {
    Status st;
    const CallScope call(db_ ? db_->handle() : nullptr);
    cursor_->close(&st);
    // As with blobs, a successful close releases the cursor itself. The error of a failed close is
    // not passed on.
    if (st.failed()) cursor_->release();
    cursor_ = nullptr;
  }
}

std::uint64_t Statement::rowsAffected() const {
  // Nothing prepared means nothing changed, so the answer is zero and not an error.
  if (!stmt_) return 0;
  Status st;
  const ISC_UINT64 n = stmt_->getAffectedRecords(&st);
  st.check();
  return n;
}

// ---------------------------------------------------------------------------------- Query

void Query::open() {
  if (!database() || !database()->connected()) throwClientError("database is not connected");
  if (!transaction()) throwClientError("transaction is not active");
  // Unlike a direct execQuery(), which demands an active transaction, opening a query starts one
  // when needed. It is not ended here.
  if (!transaction()->active()) transaction()->start();
  execQuery();
}

}  // namespace fb
