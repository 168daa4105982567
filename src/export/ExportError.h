#pragma once
// Errors of the export layer.
//
// EDataExportError is the one error the completion step catches and shows with its message
// and detail (code 1: aggregation failed, 2: empty account name, 3: empty sub-account name,
// 256: a business prefix the BASIC writer does not know).
// EXmlSaveError covers everything else that stops an intermediate file: a text the file's
// code page cannot hold, a DOM failure, a file that cannot be written. Its message is the
// complete Japanese text for the user.
#include <QString>
#include <cstdint>
#include <stdexcept>

class EDataExportError : public std::runtime_error {
 public:
  EDataExportError(const QString& message, std::int32_t code, const QString& detail);

  const QString& message() const { return message_; }
  std::int32_t code() const { return code_; }
  const QString& detail() const { return detail_; }

 private:
  QString message_;
  std::int32_t code_;
  QString detail_;
};

class EXmlSaveError : public std::runtime_error {
 public:
  explicit EXmlSaveError(const QString& message);
  const QString& message() const { return message_; }

 private:
  QString message_;
};
