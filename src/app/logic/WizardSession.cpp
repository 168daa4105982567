#include "app/logic/WizardSession.h"

#include <QFile>
#include <exception>

#include "app/logic/DataConnection.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/Gengo.h"
#include "database/SysDef.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"

namespace {

void disconnectSystemDatabase() {
  try {
    DM().IBDatabaseDEF.disconnect();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TForm1.FormCloseQuery"),
                          QStringLiteral("システムデータベースの切断処理に失敗しました。"));
  }
}

}  // namespace

bool LoadAfterLogon(bool loggedOn) {
  if (!DataModuleExists()) return false;
  if (loggedOn && fnGetSysDef()) {
    LoadGengo();
    return true;
  }
  if (loggedOn) DeleteLogonInfo();
  disconnectSystemDatabase();
  return false;
}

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
      ReportDatabaseFailure(e, QStringLiteral("TForm1.FormCloseQuery"),
                            QStringLiteral("ユーザーデータベースの切断処理に失敗しました。"));
    }
  }
  if (!loggedOn) return;
  if (dm.fnAccDefConnected()) DeleteLogonInfo();
  disconnectSystemDatabase();
  loggedOn = false;
}

void MarkDamagedDataListRow(const std::filesystem::path& folder) {
  const std::optional<std::string> upper =
      cp932::tryEncode(QFile::decodeName(folder.c_str()).toUpper());
  if (!upper || !DataModuleExists()) return;
  TDM& dm = DM();
  if (!dm.IBDatabaseDEF.connected()) return;
  fb::Transaction& tr = dm.IBTransactionDEF;
  fb::TransactionScope scope(tr);
  const std::int32_t group = systemDef().groupCode;
  {
    fb::Query q(tr);
    q.setSql("SELECT REC FROM DATALIST WHERE (GROUPID=:GROUPID) AND (UPPER(PASNAME)=:PASNAME)");
    q.paramByName("GROUPID").setInteger(group);
    q.paramByName("PASNAME").setString(*upper);
    q.execQuery();
    if (!q.eof()) {
      const std::int32_t rec = q.fieldByName("REC").asInteger();
      q.close();
      fb::Query u(tr);
      u.setSql("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=:REC");
      u.paramByName("REC").setInteger(rec);
      u.execQuery();
      scope.commit();
      return;
    }
  }
  fb::Query q(tr);
  q.setSql(
      "SELECT REC,ROWNO FROM CHILD_DATALIST WHERE (GROUPID=:GROUPID) AND "
      "(UPPER(PASNAME)=:PASNAME)");
  q.paramByName("GROUPID").setInteger(group);
  q.paramByName("PASNAME").setString(*upper);
  q.execQuery();
  if (!q.eof()) {
    const std::int32_t rec = q.fieldByName("REC").asInteger();
    const std::int32_t row = q.fieldByName("ROWNO").asInteger();
    q.close();
    fb::Query u(tr);
    u.setSql("UPDATE CHILD_DATALIST SET DATA_STATUS=1 WHERE REC=:REC AND ROWNO=:ROWNO");
    u.paramByName("REC").setInteger(rec);
    u.paramByName("ROWNO").setInteger(row);
    u.execQuery();
  }
  scope.commit();
}
