/*
 * Brackets a run on the system database: the settings and era table are loaded after logon, and a
 * failed load goes through the same closing as a normal end.
 */
#include "session/OperatorSession.h"

#include <exception>

#include "database/DM.h"
#include "database/Gengo.h"
#include "database/SysDef.h"

bool LoadAfterLogon(bool loggedOn) {
  if (!DataModuleExists()) return false;
  if (loggedOn && fnGetSysDef()) {
    LoadGengo();
    return true;
  }
  EndLogon(loggedOn, QStringLiteral("LoadAfterLogon"));
  return false;
}

void EndLogon(bool loggedOn, const QString& context) {
  if (!DataModuleExists()) return;
  TDM& dm = DM();
  // Needs the connection, so it comes before the disconnect.
  if (loggedOn && dm.fnAccDefConnected()) DeleteLogonInfo();
  try {
    dm.IBDatabaseDEF.disconnect();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, context,
                          QStringLiteral("システムデータベースの切断処理に失敗しました。"));
  }
}
