#pragma once
// The wizard's work as a logged-on operator: what follows the logon at first show (the
// operator's settings and the era table) and what the close query ends (the open data set
// with its data information, the logon entry, shared data, the system database), plus the
// mark a damaged data set gets in the data list.
#include <filesystem>

class TDataConnection;

// After the logon dialog closed: with loggedOn, loads the operator's settings and the era
// table and returns true. Otherwise (not logged on, or the settings could not be loaded)
// removes this program's logon entry when there is one, lets go of the system database and
// returns false: the program then ends.
bool LoadAfterLogon(bool loggedOn);

// The close query's work. Closes the connected data set writing its data information
// (reconnecting it first when its connection was lost) and sends shared data back; when
// loggedOn, removes the logon entry (reconnecting the system database when needed) and
// disconnects the system database, and clears loggedOn. Failures are reported by the
// database layer and never stop the closing.
void CloseWizardSession(TDataConnection* connection, bool& loggedOn);

// The data list's mark of a damaged data folder: DATA_STATUS 1 on its DATALIST row (a
// top-level data set) or on its CHILD_DATALIST row (a merged or distributed member), found
// by path without regard to case, in a transaction of the system database (joined when one
// is active). Nothing happens for a folder that is in no list. Errors propagate.
void MarkDamagedDataListRow(const std::filesystem::path& folder);
