#pragma once
// A statement (and the query built on it) bound to one transaction of one database.
//
// SQL is taken exactly as written, with ":NAME" parameters; the names are translated to
// positional markers before the server sees the text (see NamedParams.h). Parameters and
// fields are reached by name (ASCII case-insensitive). Values are always bound, never
// formatted into the text.
//
// Texts are CP932 (Shift_JIS) bytes in std::string, the connection character set.
// NUMERIC(18,4) is read from its scaled integer into Currency, never through a double.
// A NULL is a NULL: isNull() tells it apart; the as...() readers give "", 0 or the empty
// date for it, as the product's dataset components do.
//
// After execQuery()/open() of a select the first row (if any) is current; eof() is true
// when there is no current row; next() fetches one row at a time.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "firebird/FbError.h"
#include "platform/Currency.h"
#include "platform/Date.h"

namespace Firebird {
class IStatement;
class IMessageMetadata;
class IResultSet;
}  // namespace Firebird

namespace fb {

class Database;
class Transaction;
class Statement;

class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void setNull() { kind_ = Kind::Null; }
  void setString(std::string_view cp932Bytes);
  void setInteger(std::int32_t v) { setInt64(v); }
  void setInt64(std::int64_t v) { setScaled(v, 0); }
  // value x 10^scale (scale <= 0), e.g. (12345, -2) is 123.45.
  void setScaled(std::int64_t value, int scale);
  void setCurrency(Currency v) { setScaled(v.raw(), -4); }
  void setDouble(double v);
  void setDate(TDate d);
  void setTimestamp(TDate d, std::int32_t secondsOfDay = 0);
  void setBoolean(bool v);

  bool isNull() const { return kind_ == Kind::Null; }

 private:
  friend class Statement;
  enum class Kind { Null, Text, Scaled, Double, Date, Timestamp, Boolean };
  std::string name_;
  Kind kind_ = Kind::Null;
  std::string text_;
  std::int64_t int_ = 0;
  int scale_ = 0;
  double double_ = 0;
  std::int32_t seconds_ = 0;
};

class Field {
 public:
  const std::string& name() const { return name_; }
  bool isNull() const;
  // CHAR values come without their trailing blanks; numbers and dates as text.
  std::string asString() const;
  std::int32_t asInteger() const;
  std::int64_t asInt64() const;
  double asDouble() const;
  Currency asCurrency() const;
  TDate asDate() const;
  bool asBoolean() const;

  unsigned sqlType() const { return type_; }
  int scale() const { return scale_; }

 private:
  friend class Statement;
  const unsigned char* data() const;
  std::int64_t integerValue() const;  // SHORT/LONG/INT64 unscaled
  std::string blobText() const;

  const Statement* owner_ = nullptr;
  std::string name_;
  unsigned type_ = 0;
  int subType_ = 0;
  unsigned length_ = 0;
  int scale_ = 0;
  unsigned charSet_ = 0;
  unsigned offset_ = 0;
  unsigned nullOffset_ = 0;
};

class Statement {
 public:
  explicit Statement(Transaction& tr);
  virtual ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Database* database() const { return db_; }
  Transaction* transaction() const { return tr_; }
  // Rebinds to another transaction (of any database); unprepares when the database changes.
  void setTransaction(Transaction& tr);

  // The SQL text as CP932 bytes, exactly as written. Changing it unprepares and resets the
  // parameters.
  void setSql(std::string sql);
  // The same for a text written in Unicode (encoded to CP932; throws FbError when it cannot be).
  void setSqlText(const QString& sql);
  const std::string& sql() const { return sql_; }
  // The text as sent to the server (":NAME" replaced by "?").
  const std::string& translatedSql() const { return translated_; }

  void prepare();
  bool prepared() const { return stmt_ != nullptr; }
  void unprepare();
  // Whether the prepared statement may be kept by its database for the next one of the same
  // text when this one lets go of it (see Database). Off for a statement that carries a
  // secret: the engine holds the last values sent to a prepared statement as long as it stays.
  void setKeepPrepared(bool on) { keepPrepared_ = on; }

  // Parameters: one per distinct name (a name used twice gets the same value twice).
  Param& paramByName(std::string_view name);
  Param* findParam(std::string_view name);
  std::size_t paramCount() const { return params_.size(); }
  Param& param(std::size_t i) { return params_.at(i); }
  void clearParams();

  // Runs the statement in its transaction, which must be active. Prepares when needed.
  // A select opens its cursor and makes the first row current; EXECUTE PROCEDURE makes its
  // output row current; other statements have no row.
  void execQuery();
  bool eof() const { return !rowValid_; }
  // Fetches the next row; false (and eof()) after the last.
  bool next();
  // Closes the cursor (the statement stays prepared).
  void close();
  bool isOpen() const { return cursor_ != nullptr || rowValid_; }

  std::size_t fieldCount() const { return fields_.size(); }
  const Field& field(std::size_t i) const { return fields_.at(i); }
  const Field& fieldByName(std::string_view name) const;
  const Field* findField(std::string_view name) const;

  // Rows changed by the last insert, update or delete.
  std::uint64_t rowsAffected() const;

 protected:
  void requireActiveTransaction() const;

 private:
  friend class Field;
  friend class Database;
  friend class Transaction;
  void bind(Database* db, Transaction* tr);
  void unbind();
  void forgetTransaction();
  void forgetDatabase();
  void fetch();
  std::vector<unsigned char> buildInput(Firebird::IMessageMetadata*& meta);

  Database* db_ = nullptr;
  Transaction* tr_ = nullptr;
  std::string sql_;
  std::string translated_;
  std::vector<Param> params_;
  std::vector<std::size_t> positions_;  // marker i binds params_[positions_[i]]
  bool namesCached_ = true;

  Firebird::IStatement* stmt_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  Firebird::IResultSet* cursor_ = nullptr;
  unsigned stmtType_ = 0;
  std::vector<Field> fields_;
  std::vector<unsigned char> outBuf_;
  bool rowValid_ = false;
  bool reusable_ = false;  // prepared in full, of a kind the database keeps for reuse
  bool keepPrepared_ = true;
};

// The query of a data set: open() starts the transaction when it is not active (and leaves
// it running, as the product's dataset components do), then runs the statement.
class Query : public Statement {
 public:
  using Statement::Statement;
  void open();
  bool active() const { return isOpen(); }
};

}  // namespace fb
