#pragma once
// TMojiBunkatu: the small delimited-text splitter of the product family, used for version
// texts. It follows the rules of the family's delimited lists: a field may be enclosed in
// double quotes (a doubled quote inside stands for one), and blanks and control characters
// outside quotes separate fields as the delimiter does. An empty text gives one empty field.
#include <QChar>
#include <QString>
#include <QStringList>

class TMojiBunkatu {
 public:
  explicit TMojiBunkatu(QChar delimiter = QLatin1Char(','));

  QChar delimiter() const { return delimiter_; }
  void setDelimiter(QChar d) { delimiter_ = d; }

  void Clear();
  void Split(const QString& text);
  // The i-th field counted from 0; empty when i is outside 0..Count()-1.
  QString Field(int i) const;
  int Count() const { return static_cast<int>(fields_.size()); }
  const QStringList& fields() const { return fields_; }

 private:
  QChar delimiter_;
  QStringList fields_;
};
