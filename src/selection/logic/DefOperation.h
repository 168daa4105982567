#pragma once
// The transaction discipline of every data list, search condition and data place operation
// on the system database (DEF): connect it when the program has not yet, start the
// transaction only when none is active, end only what was started here. Reading operations
// commit what they started even when they fail. A failure is reported with the operation's
// name and message and gives false, or is passed on when report is false.
#include <QString>
#include <exception>

#include "database/DM.h"
#include "firebird/Transaction.h"

namespace selection_detail {

template <class Body>
bool runDefOperation(const char* context, const char* message, bool reading, bool report,
                     Body&& body) {
  TDM& dm = DM();
  if (!dm.IBDatabaseDEF.connected() && !dm.fnAccDefConnected(QString(), report)) return false;
  fb::Transaction& tr = dm.IBTransactionDEF;
  try {
    // Starting it may fail as well. Reads commit what they started also after an error,
    // writes roll it back; either way before the error is reported below.
    fb::TransactionScope scope(tr, reading ? fb::EndOnError::Commit : fb::EndOnError::Rollback);
    body(tr);
    scope.commit();
    return true;
  } catch (const std::exception& e) {
    if (!report) throw;
    ReportDatabaseFailure(e, QString::fromLatin1(context), QString::fromUtf8(message));
    return false;
  }
}

}  // namespace selection_detail
