#include "export/VersionGate.h"

#include <QByteArray>
#include <cstdio>
#include <optional>

#include "export/MojiBunkatu.h"

namespace {

// Decimal integer with optional sign, blanks around it allowed; nullopt otherwise.
std::optional<std::int32_t> parseInt(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

std::int32_t VersionToNumber(const QString& version) {
  TMojiBunkatu parts(QLatin1Char('.'));
  parts.Split(version);
  if (parts.Count() > 3) return 0;
  if (parts.Count() == 1) return parseInt(parts.Field(0)).value_or(0);
  const std::int32_t major = parseInt(parts.Field(0)).value_or(0);
  const std::int32_t minor = parseInt(parts.Field(1)).value_or(0);
  const std::int32_t revision = parseInt(parts.Field(2)).value_or(0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d", major, minor, revision);
  // A negative part puts a "-" in the middle: not a number, so 0; so is an overflow.
  return parseInt(QString::fromLatin1(buf)).value_or(0);
}

bool VersionGatePasses(const QString& installedVersion, const QString& minimumVersion) {
  const std::int32_t installed = VersionToNumber(installedVersion);
  return installed > 0 && installed >= VersionToNumber(minimumVersion);
}
