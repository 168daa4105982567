/*
 * Turns the record of a run into one indented JSON document: the run's own fields at the root and
 * one object per data set, in the order of the records. Small helpers build the nested values,
 * mostly writing null where there is nothing to report. The exported file is read back from disk
 * while the report is built, so it has to be completely written by then. QJsonObject sorts its
 * keys, so the order of the assignments does not show in the output.
 */
#include "checks/RunReport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// With the offset from UTC, so that reports of machines in other time zones (or of one machine
// across a change of daylight saving time) can be ordered.
QString isoTime(const QDateTime& t) {
  if (!t.isValid()) return QString();
  // Qt prints a local time without its offset, so the time is first converted to a fixed offset;
  // the clock reading stays the same, as in 2025-04-01T09:00:00.000+09:00.
  return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Zero-padded so that dates also sort as text: year 2025, month 4, day 1 gives "2025-04-01".
QJsonValue dateValue(TDate d) {
  if (d.isNull()) return QJsonValue::Null;
  return QStringLiteral("%1-%2-%3")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Three results can be told apart: null when no path was recorded, path with error when the file
// cannot be opened, and path with size and SHA-256 when it can.
QJsonValue fileValue(const std::filesystem::path& path) {
  if (path.empty()) return QJsonValue::Null;
  QJsonObject o;
  o[QStringLiteral("path")] = QFile::decodeName(path.c_str());
  QFile f(QFile::decodeName(path.c_str()));
  if (!f.open(QIODevice::ReadOnly)) {
    o[QStringLiteral("error")] = f.errorString();
    return o;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Reads the device in pieces up to its end, so a large file is not held in memory.
  hash.addData(&f);
  o[QStringLiteral("size")] = static_cast<qint64>(f.size());
  o[QStringLiteral("sha256")] = QString::fromLatin1(hash.result().toHex());
  return o;
}

QJsonObject findingValue(const TCheckFinding& f) {
  QJsonObject o;
  o[QStringLiteral("kind")] = CheckKindName(f.kind);
  o[QStringLiteral("severity")] = CheckSeverityName(f.severity);
  if (!f.accountCode.isEmpty() || !f.accountName.isEmpty()) {
    o[QStringLiteral("accountCode")] = f.accountCode;
    o[QStringLiteral("accountName")] = f.accountName;
  }
  // A balance booked without a sub-account has only a name, so one filled field is enough to write
  // both keys.
  if (!f.subCode.isEmpty() || !f.subName.isEmpty()) {
    o[QStringLiteral("subCode")] = f.subCode;
    o[QStringLiteral("subName")] = f.subName;
  }
  // Exact decimal text: a JSON number is a double and would round large amounts.
  QJsonObject amounts;
  // The amount's name becomes the JSON key, so names must be unique within a finding; a repeated
  // one would replace the earlier amount.
  for (const TFindingAmount& a : f.amounts)
    amounts[a.key] = QString::fromStdString(a.value.toString());
  if (!amounts.isEmpty()) o[QStringLiteral("amounts")] = amounts;
  o[QStringLiteral("text")] = f.text;
  return o;
}

QJsonObject recordValue(const TRunRecord& r) {
  QJsonObject o;
  o[QStringLiteral("dataFolder")] = r.dataFolder;
  o[QStringLiteral("companyName")] = r.companyName;
  QJsonObject year;
  year[QStringLiteral("from")] = dateValue(r.fiscalYearStart);
  year[QStringLiteral("to")] = dateValue(r.fiscalYearEnd);
  o[QStringLiteral("fiscalYear")] = year;
  QJsonObject period;
  period[QStringLiteral("startSlot")] = r.startSlot;
  period[QStringLiteral("endSlot")] = r.endSlot;
  period[QStringLiteral("lastSlot")] = r.lastSlot;
  o[QStringLiteral("period")] = period;
  // Null means no basis was recorded; 1 is tax excluded and any other value counts as included.
  o[QStringLiteral("taxBasis")] =
      r.tax ? QJsonValue(*r.tax == 1 ? QStringLiteral("excluded") : QStringLiteral("included"))
            : QJsonValue::Null;
  o[QStringLiteral("operator")] = r.operatorCode;
  o[QStringLiteral("outcome")] = r.outcome;
  o[QStringLiteral("reason")] = r.reason;
  o[QStringLiteral("file")] = fileValue(r.file);
  // Without check results the counts are null, not 0, so a data set that was not checked differs
  // from one checked without findings.
  if (r.checks) {
    o[QStringLiteral("accounts")] = r.checks->accountCount;
    o[QStringLiteral("subAccounts")] = r.checks->subAccountCount;
    o[QStringLiteral("warnings")] = r.checks->warningCount();
    o[QStringLiteral("notes")] = r.checks->noteCount();
    QJsonArray findings;
    for (const TCheckFinding& f : r.checks->findings) findings.append(findingValue(f));
    o[QStringLiteral("findings")] = findings;
  } else {
    o[QStringLiteral("accounts")] = QJsonValue::Null;
    o[QStringLiteral("subAccounts")] = QJsonValue::Null;
    o[QStringLiteral("findings")] = QJsonValue::Null;
  }
  // Null only when all three texts are empty; a reason alone still produces the object, with
  // receive and storeBack as null.
  if (r.shareReceive.isEmpty() && r.shareStoreBack.isEmpty() && r.shareReason.isEmpty()) {
    o[QStringLiteral("share")] = QJsonValue::Null;
  } else {
    QJsonObject share;
    const auto orNull = [](const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
    share[QStringLiteral("receive")] = orNull(r.shareReceive);
    share[QStringLiteral("storeBack")] = orNull(r.shareStoreBack);
    share[QStringLiteral("reason")] = r.shareReason;
    o[QStringLiteral("share")] = share;
  }
  o[QStringLiteral("started")] = isoTime(r.started);
  o[QStringLiteral("finished")] = isoTime(r.finished);
  return o;
}

}  // namespace

QByteArray RunReportJson(const TRunReport& report) {
  QJsonObject root;
  root[QStringLiteral("format")] = QStringLiteral("kaldeo-export-report");
  root[QStringLiteral("version")] = 1;
  root[QStringLiteral("mode")] = report.mode;
  root[QStringLiteral("strict")] = report.strict;
  root[QStringLiteral("exitCode")] = report.exitCode;
  root[QStringLiteral("started")] = isoTime(report.started);
  root[QStringLiteral("finished")] = isoTime(report.finished);
  QJsonArray records;
  for (const TRunRecord& r : report.records) records.append(recordValue(r));
  root[QStringLiteral("dataSets")] = records;
  // The bytes are UTF-8 with Japanese text unescaped, so they should be written out without
  // another conversion.
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
