/*
 * Reads the rows of GENGO into a local table inside a transaction scope and then hands that table
 * over in one setGengoTable call. The process-wide eras are therefore replaced once, at the end,
 * whether the reading worked or not, and never with a half-read table.
 */
#include "database/Gengo.h"

#include "database/DM.h"
#include "database/Wareki.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"

void LoadGengo(fb::Transaction& tr) {
  TGengoTable table;
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    fb::Query q(tr);
    q.setSql("SELECT COUNT(*) AS RECCNT FROM GENGO");
    q.execQuery();
    // The count only sizes the reservation; zero or less reserves nothing, and the rows are still
    // read below.
    const int count = q.eof() ? 0 : q.field(0).asInteger();
    q.close();
    table.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    q.setSql(
        "SELECT GNAME,GSIGN,STARTDATE,YEAROFFSET FROM GENGO\r\n"
        "ORDER BY YEAROFFSET DESC");
    q.execQuery();
    while (!q.eof()) {
      TGengoRec r;
      r.name = cp932::decode(q.fieldByName("GNAME").asString());
      r.sign = cp932::decode(q.fieldByName("GSIGN").asString());
      r.startDate = q.fieldByName("STARTDATE").asDate();
      r.yearOffset = q.fieldByName("YEAROFFSET").asInteger();
      table.push_back(std::move(r));
      q.next();
    }
    q.close();
    scope.commit();
  } catch (...) {
    // The era table is a display aid: any failure leaves the built-in eras in place.
    table.clear();
  }
  setGengoTable(std::move(table));  // an empty table becomes the built-in one
}

void LoadGengo() { LoadGengo(DM().IBTransactionDEF); }
