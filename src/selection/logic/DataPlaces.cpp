/*
 * Manages the places where data is kept: the rows of DATAPLACEMAN and the data list rows in
 * DATALIST_EX that refer to them by DATAPLACEREC. The place rows are created together on the first
 * load and afterwards only updated, so a place counts as in use when its NAME is not empty. Each
 * database function does its work inside one runDefOperation call and passes its success or
 * failure back. Deleting does not look for data itself; PlaceHoldsData answers that and has to be
 * asked beforehand.
 */
#include "selection/logic/DataPlaces.h"

#include <QFile>

#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "selection/logic/DefOperation.h"

namespace {

// NAME is VARCHAR(20) of SJIS_0208: it holds 20 characters.
constexpr int kNameChars = 20;

// NULL and undecodable bytes both come back as an empty text, and surrounding blanks are dropped.
QString text(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  if (f.isNull()) return {};
  return cp932::tryDecode(f.asString()).value_or(QString()).trimmed();
}

// Text that CP932 cannot hold becomes empty bytes; the choice of the first place's name below
// relies on this to detect such a folder.
std::string bytes(const QString& s) { return cp932::tryEncode(s).value_or(std::string()); }

}  // namespace

QString StandardPlaceName() { return QStringLiteral("標準の場所"); }

bool LoadDataPlaces(std::vector<TDataPlaceRec>& places, bool inUseOnly) {
  // Cleared before the operation, so a failed load cannot leave places from an earlier one.
  places.clear();
  return selection_detail::runDefOperation(
      "TDataPlaceBox.LoadDataPlace", "データの場所の取得に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query c(tr);
        c.setSql("SELECT COUNT(*) AS CNT FROM DATAPLACEMAN");
        c.execQuery();
        const int count = c.eof() ? 0 : c.fieldByName("CNT").asInteger();
        c.close();
        // Only a table without any rows is filled; unused places still have rows and therefore do
        // not trigger this again.
        if (count == 0) {
          const QString sys = QFile::decodeName(systemDef().sysDir.c_str());
          // The original's limit of 40 is in bytes of the Windows column; a folder
          // that does not fit the column would make the first use fail altogether.
          const QString name =
              sys.size() > kNameChars || bytes(sys).size() > 40 || bytes(sys).empty()
                  ? StandardPlaceName()
                  : sys;
          fb::Query i(tr);
          i.setSql(
              "INSERT INTO DATAPLACEMAN(REC,ORDERKBN,NAME,PATH) "
              "VALUES(:REC,:ORDERKBN,:NAME,:PATH)");
          // Creates RECs 0 to 99 with ORDERKBN 1 to 100. Only REC 0 gets a name, so the other 99
          // start out unused.
          for (int rec = 0; rec < 100; ++rec) {
            i.paramByName("REC").setInteger(rec);
            i.paramByName("ORDERKBN").setInteger(rec + 1);
            i.paramByName("NAME").setString(rec == 0 ? bytes(name) : std::string());
            // The two digits are appended directly to the system folder, with no separator added:
            // for REC 7, "/srv/data/" gives "/srv/data/07" but "/srv/data" gives "/srv/data07".
            i.paramByName("PATH").setString(bytes(
                rec == 0 ? sys : sys + QStringLiteral("%1").arg(rec, 2, 10, QLatin1Char('0'))));
            i.execQuery();
          }
        }
        fb::Query q(tr);
        // The comparison with '' also leaves out a NULL name. REC decides the order between places
        // with the same ORDERKBN.
        q.setSql(std::string("SELECT REC,ORDERKBN,NAME,PATH FROM DATAPLACEMAN") +
                 (inUseOnly ? " WHERE NAME<>''" : "") + " ORDER BY ORDERKBN,REC");
        for (q.execQuery(); !q.eof(); q.next()) {
          TDataPlaceRec p;
          p.REC = q.fieldByName("REC").asInteger();
          p.ORDERKBN =
              q.fieldByName("ORDERKBN").isNull() ? 0 : q.fieldByName("ORDERKBN").asInteger();
          p.NAME = text(q, "NAME");
          p.PATH = text(q, "PATH");
          places.push_back(p);
        }
        q.close();
      });
}

// Writes back order and name only; a changed PATH in the records is ignored. A REC without a row
// updates nothing, since no rows are inserted here.
bool SaveDataPlaces(const std::vector<TDataPlaceRec>& places) {
  return selection_detail::runDefOperation(
      "TDataPlaceBox.SaveDataPlace", "データの場所の更新に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql("UPDATE DATAPLACEMAN SET ORDERKBN=:ORDERKBN,NAME=:NAME WHERE REC=:REC");
        for (const TDataPlaceRec& p : places) {
          q.paramByName("ORDERKBN").setInteger(p.ORDERKBN);
          q.paramByName("NAME").setString(bytes(p.NAME));
          q.paramByName("REC").setInteger(p.REC);
          q.execQuery();
        }
      });
}

bool CreatePlaceDataList(std::int32_t place, const QString& path, std::int32_t maxCount) {
  return selection_detail::runDefOperation(
      "TDataPlaceBox.SaveDataPlace", "データの場所の更新に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql("SELECT REC FROM SP_DATALIST_INSERT(:REC,:PATH,:MAXCNT)");
        q.paramByName("REC").setInteger(place);
        q.paramByName("PATH").setString(bytes(path));
        q.paramByName("MAXCNT").setInteger(maxCount);
        // The rows themselves are not needed, but a selectable Firebird procedure runs only as far
        // as its rows are fetched, so the loop must read to the end for all of its work to happen.
        for (q.execQuery(); !q.eof(); q.next()) {
        }
        q.close();
      });
}

bool PlaceHoldsData(std::int32_t place, bool& holds) {
  // Stays false when the query fails, so the return value must be checked before holds is taken to
  // mean an empty place.
  holds = false;
  return selection_detail::runDefOperation(
      "TDataPlaceBox.DeleteDataPlace", "データの場所の削除に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        // Rows with an empty or NULL SHOUGOU are not counted, so a place whose list contains only
        // such rows holds no data.
        q.setSql(
            "SELECT COUNT(*) AS CNT FROM DATALIST_EX WHERE (DATAPLACEREC=:REC) AND (SHOUGOU<>'')");
        q.paramByName("REC").setInteger(place);
        q.execQuery();
        holds = !q.eof() && q.fieldByName("CNT").asInteger() > 0;
        q.close();
      });
}

bool DeleteDataPlace(std::int32_t place) {
  return selection_detail::runDefOperation(
      "TDataPlaceBox.DeleteDataPlace", "データの場所の削除に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query u(tr);
        // The place's row remains with its PATH and order; an empty name is enough to take it out
        // of use, and naming it again through SaveDataPlaces brings it back.
        u.setSql("UPDATE DATAPLACEMAN SET NAME='' WHERE REC=:REC");
        u.paramByName("REC").setInteger(place);
        u.execQuery();
        fb::Query d(tr);
        // Removes every list row of the place, with or without data, in the same transaction that
        // clears the name.
        d.setSql("DELETE FROM DATALIST_EX WHERE DATAPLACEREC=:REC");
        d.paramByName("REC").setInteger(place);
        d.execQuery();
      });
}
