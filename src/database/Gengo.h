#pragma once
// Loading the era table from the system database's GENGO table. The table is loaded once
// after the operator's settings; a missing, empty or unreadable table gives the built-in
// eras (see Wareki.h), so loading never fails.
namespace fb {
class Transaction;
}

// Fills the process-wide era table (setGengoTable) from GENGO, newest era first, in the
// given transaction of the system database (started and committed here when not active).
void LoadGengo(fb::Transaction& tr);
// The same on the data module's system database transaction.
void LoadGengo();
