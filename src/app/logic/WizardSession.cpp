/*
 * Ends the wizard's database work in a fixed order: the connected data set first, then the logon.
 * Without a data module nothing can be closed, so only the flag is cleared.
 */
#include "app/logic/WizardSession.h"

#include <exception>

#include "app/logic/DataConnection.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "session/OperatorSession.h"

void CloseWizardSession(TDataConnection* connection, bool& loggedOn) {
  if (!DataModuleExists()) {
    loggedOn = false;
    return;
  }
  TDM& dm = DM();
  TSystemDef& def = systemDef();
  if (connection && connection->connected()) {
    try {
      // The data information is built from the connected database: a lost connection is
      // made again first.
      if (!dm.IBDatabaseDAT.connected()) dm.fnAccDatConnected(def.hostName, def.dataPath, false);
      connection->CloseDataSet();
    } catch (const std::exception& e) {
      // Reported and swallowed here, so that the logon below still ends when closing the data set
      // throws.
      ReportDatabaseFailure(e, QStringLiteral("TForm1.FormCloseQuery"),
                            QStringLiteral("ユーザーデータベースの切断処理に失敗しました。"));
    }
  }
  if (!loggedOn) return;
  EndLogon(true, QStringLiteral("TForm1.FormCloseQuery"));
  loggedOn = false;
}
