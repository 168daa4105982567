#pragma once
// The operator's side of a run, for the wizard and kaldeo-export alike: what follows the
// logon (the operator's settings and the era table, which the checks' texts use) and what
// ends it (the logon entry removed, the system database let go).
#include <QString>

// After a logon attempt: with loggedOn, loads the operator's settings and the era table and
// returns true. Otherwise (not logged on, or the settings could not be loaded) ends the logon
// as EndLogon does and returns false: the program then ends.
bool LoadAfterLogon(bool loggedOn);

// With loggedOn, removes this program's logon entry (connecting the system database again
// when its connection was lost); then lets go of the system database. Failures are reported
// under context and never thrown: the run ends all the same.
void EndLogon(bool loggedOn, const QString& context);
