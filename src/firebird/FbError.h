#pragma once
// Every failure of the Firebird client library becomes this error: the server's status code
// (the first gds code of the status vector), the SQL code and the server's message text.
#include <stdexcept>
#include <string>

namespace fb {

class FbError : public std::runtime_error {
 public:
  FbError(long gdsCode, int sqlCode, const std::string& message)
      : std::runtime_error(message), gdsCode_(gdsCode), sqlCode_(sqlCode) {}
  long gdsCode() const { return gdsCode_; }
  int sqlCode() const { return sqlCode_; }

 private:
  long gdsCode_;
  int sqlCode_;
};

}  // namespace fb
