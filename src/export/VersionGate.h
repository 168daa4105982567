#pragma once
// The version gate: the installed accounting product must be at least the version the
// export job requires. Version texts are compared as numbers built from their first three
// parts, two digits each ("10.0.0" -> 100000).
#include <QString>
#include <cstdint>

// One part: that part as a number. Two or three parts: major, minor and revision (missing
// ones 0) formatted "%.2d%.2d%.2d" and read back as one integer. More than three parts: 0.
// A part that is not a decimal number counts as 0; a result that is not a number is 0.
std::int32_t VersionToNumber(const QString& version);

// True when the installed version's number is above 0 and not below the minimum's.
bool VersionGatePasses(const QString& installedVersion, const QString& minimumVersion);
