#pragma once
// The wizard's work as a logged-on operator: what follows the logon at first show (the
// operator's settings and the era table) and what the close query ends (the open data set
// with its data information, the logon entry, shared data, the system database).
#include <filesystem>

class TDataConnection;

// The close query's work. Closes the connected data set writing its data information
// (reconnecting it first when its connection was lost) and sends shared data back; when
// loggedOn, removes the logon entry (reconnecting the system database when needed) and
// disconnects the system database, and clears loggedOn. Failures are reported by the
// database layer and never stop the closing.
void CloseWizardSession(TDataConnection* connection, bool& loggedOn);
