#pragma once
// The database login the accounting product installs on every server. It is the one place
// that knows it: the default product settings file, the start-up defaults of the system
// settings and the data server settings all take it from here. An installation whose server
// uses another login sets KALDEO_DB_USER / KALDEO_DB_PASSWORD (an empty variable counts as
// not set). The password is never logged or shown.
#include <QString>
#include <QtGlobal>

#include "platform/EnvVars.h"

inline constexpr char kDefaultDbUser[] = "TOLVANE";
inline constexpr char kDefaultDbPassword[] = "mirasu";
// Seconds an attachment to a data server may take before the desk gives up: long enough for a
// busy server on a slow office network, short enough that nobody thinks the program hung.
inline constexpr int kDefaultConnectTimeout = 15;

inline QString defaultDbUser() {
  return envvars::text(envvars::kDbUser).value_or(QString::fromLatin1(kDefaultDbUser));
}

inline QString defaultDbPassword() {
  return envvars::text(envvars::kDbPassword).value_or(QString::fromLatin1(kDefaultDbPassword));
}
