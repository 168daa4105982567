/*
 * Feeds the balance engine from the company database and keeps the one open cursor that the
 * row-by-row read needs. A read starts with beginSnapshot, then takes the total names and facility
 * counts, opens the trial balance and fetches rows until false comes back, and ends with
 * commitSnapshot or rollbackSnapshot. The fund setting and the labels each open and end their own
 * scope on the other transaction, so they work with or without a running snapshot. All queries
 * come from newQuery, which hides whether the data module or two bare transactions stand behind
 * the object.
 */
#include "aggregation/DbBalanceSource.h"

#include <array>
#include <cstdio>

#include "aggregation/SortKeys.h"
#include "database/DM.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/StopSignals.h"

namespace {

// The statements as the accounting product's own programs send them; the business bit and
// the group code of the label read are parameters instead of formatted into the text.
constexpr const char* kGeneralTotalNames = "SELECT * FROM ACCTOTALNAME ORDER BY KGROUP ";
constexpr const char* kMedicalTotalNames =
    "SELECT * FROM ACCTOTALNAME WHERE 16=BIN_AND( MB_JIGYOU,16 ) ORDER BY KGROUP ";
// Compares the whole value, not a bit mask: a facility counts only when its MB_JIGYOU equals the
// parameter exactly.
constexpr const char* kFacilityCount = "SELECT COUNT(*) FROM SISETUMST WHERE MB_JIGYOU=:MB_JIGYOU";
// The tax choice is the first argument here and the second in the medical call. Both name it :TAX,
// so openTrialBalance binds either statement with the same line.
constexpr const char* kGeneralTrialBalance = "SELECT * From SP_SISANHYO( :TAX, '' ,'' ) ";
constexpr const char* kMedicalTrialBalance = "SELECT * From SP_SISANHYO( '' ,:TAX,0 ) ";
constexpr const char* kFundSelect =
    "SELECT MDTEXT1 FROM MSD_HOUKOKU WHERE MDGROUP=:MDGROUP AND MDCODE=:MDCODE ";
constexpr const char* kFundInsert =
    "INSERT INTO MSD_HOUKOKU(MDGROUP,MDCODE,MDTYPE,MDTEXT1) "
    "VALUES(:MDGROUP,:MDCODE,:MDTYPE,:MDTEXT1)";
// The mask must be fully contained: for 16 a row with 24 matches, for 24 a row with 16 does not.
// The mask 0 lets every row with a non-null MB_JIGYOU through, so then only KGROUP selects.
constexpr const char* kMedicalLabel =
    "SELECT PLUSNAME,MINUSNAME,MODIFY FROM ACCTOTALNAME WHERE (BIN_AND( MB_JIGYOU,:JIGYOU)=:JIGYOU"
    " ) AND (KGROUP=:KGROUP)";

// Column names KAR01 to KAR16 and KAS01 to KAS16, indexed by period number. Index 0 stays an empty
// string and must not be used as a column name.
struct PeriodColumns {
  std::array<std::string, kPeriodCount + 1> kar, kas;
  PeriodColumns() {
    for (int k = 1; k <= kPeriodCount; ++k) {
      char name[8];
      std::snprintf(name, sizeof name, "KAR%02d", k);
      kar[k] = name;
      std::snprintf(name, sizeof name, "KAS%02d", k);
      kas[k] = name;
    }
  }
};

// Built on the first call and shared afterwards, so the names are not formatted again for each
// fetched row.
const PeriodColumns& periodColumns() {
  static const PeriodColumns c;
  return c;
}

}  // namespace

TDbBalanceSource::TDbBalanceSource(TDM& dm)
    : dm_(&dm), snapshot_(dm.IBTransactionDATSS), readCommitted_(dm.IBTransactionDAT) {}

// dm_ stays null here, and that is what makes newQuery build its queries directly on the two
// transactions.
TDbBalanceSource::TDbBalanceSource(fb::Transaction& snapshot, fb::Transaction& readCommitted)
    : snapshot_(snapshot), readCommitted_(readCommitted) {}

std::unique_ptr<fb::Query> TDbBalanceSource::newQuery(bool snapshot) {
  if (!dm_) return std::make_unique<fb::Query>(snapshot ? snapshot_ : readCommitted_);
  std::unique_ptr<fb::Query> q = dm_->CreateAccQuery(QStringLiteral("ACCDAT"), snapshot);
  // Both codes are 0, so reportReadError shows this as a data-set error and not as a server error.
  if (!q) throw fb::FbError(0, 0, "the query of the company database could not be created");
  return q;
}

// Defined here because the header only declares fb::Query, and unique_ptr needs the complete type
// to delete it.
TDbBalanceSource::~TDbBalanceSource() = default;

void TDbBalanceSource::beginSnapshot() {
  // The cursor belongs to the snapshot transaction, so it goes before that transaction ends. A
  // snapshot still active is ended as well, because a new read has to see the present state and
  // not the old one.
  trialBalance_.reset();
  if (snapshot_.active()) snapshot_.commit();
  snapshot_.start();
}

void TDbBalanceSource::commitSnapshot() {
  trialBalance_.reset();
  if (snapshot_.active()) snapshot_.commit();
}

// ReadTrialBalance calls this from its catch blocks. An exception leaving a noexcept function
// would end the program, so all errors stop here.
void TDbBalanceSource::rollbackSnapshot() noexcept {
  try {
    trialBalance_.reset();
    if (snapshot_.active()) snapshot_.rollback();
  } catch (...) {
    // The first error is the one reported; a failed rollback releases the handle anyway.
  }
}

std::vector<TTotalNameRow> TDbBalanceSource::readTotalNames(bool medical) {
  const auto query = newQuery(true);
  fb::Query& q = *query;
  q.setSql(medical ? kMedicalTotalNames : kGeneralTotalNames);
  q.execQuery();
  std::vector<TTotalNameRow> rows;
  for (; !q.eof(); q.next()) {
    TTotalNameRow r;
    r.ARRAYNUM = q.fieldByName("ARRAYNUM").asInteger();
    r.KGROUP = q.fieldByName("KGROUP").asString();
    r.PLUSNAME = q.fieldByName("PLUSNAME").asString();
    r.KESKUBUN = q.fieldByName("KESKUBUN").asInteger();
    rows.push_back(std::move(r));
  }
  return rows;
}

std::int64_t TDbBalanceSource::countFacilities(int jigyouBit) {
  const auto query = newQuery(true);
  fb::Query& q = *query;
  q.setSql(kFacilityCount);
  q.paramByName("MB_JIGYOU").setInteger(jigyouBit);
  q.execQuery();
  // No row counts as no facility, which makes the caller hide the line of that category.
  return q.eof() ? 0 : q.field(0).asInt64();
}

// The query is a member because the rows are fetched over many calls; opening again drops the
// previous cursor.
void TDbBalanceSource::openTrialBalance(bool medical, std::int32_t tax) {
  trialBalance_ = newQuery(true);
  trialBalance_->setSql(medical ? kMedicalTrialBalance : kGeneralTrialBalance);
  trialBalance_->paramByName("TAX").setInteger(tax);
  trialBalance_->execQuery();
  firstRowPending_ = true;
  rowNumber_ = 0;
}

bool TDbBalanceSource::fetchTrialBalanceRow(TTrialBalanceRow& row) {
  if (!trialBalance_) return false;
  fb::Query& q = *trialBalance_;
  // execQuery already stands on the first row, so the first fetch must not advance or that row
  // would be lost. With two rows, call 1 reads row 1, call 2 advances to row 2, call 3 advances to
  // the end and returns false. Later calls return false again without advancing. On false, row
  // keeps its former content.
  if (firstRowPending_) {
    firstRowPending_ = false;
  } else if (!q.eof()) {
    q.next();
  }
  if (q.eof()) return false;
  row.GROUPM1 = q.fieldByName("GROUPM1").asString();
  row.GROUPM2 = q.fieldByName("GROUPM2").asString();
  row.USERCODE = q.fieldByName("USERCODE").asString();
  row.KCODE = q.fieldByName("KCODE").asString();
  row.KNAME = q.fieldByName("KNAME").asString();
  row.BSPL = q.fieldByName("BSPL").asString();
  row.TAISHAKU = q.fieldByName("TAISHAKU").asInteger();
  row.HOJCNT = q.fieldByName("HOJCNT").asInteger();
  row.HCODE = q.fieldByName("HCODE").asString();
  row.HNAME = q.fieldByName("HNAME").asString();
  row.KAISIZAN = q.fieldByName("KAISIZAN").asCurrency();
  const PeriodColumns& c = periodColumns();
  row.KAR[0] = row.KAS[0] = Currency();
  for (int k = 1; k <= kPeriodCount; ++k) {
    row.KAR[k] = q.fieldByName(c.kar[k]).asCurrency();
    row.KAS[k] = q.fieldByName(c.kas[k]).asCurrency();
  }
  if (onRowFetched) onRowFetched(rowNumber_);
  // A data set of a few hundred thousand journal lines keeps this loop busy for a long
  // time: the safe point where Ctrl-C or SIGTERM ends the read (the caller rolls back).
  platform::pauseForTestAtRow();
  platform::throwIfStopRequested();
  ++rowNumber_;
  return true;
}

// This read can write: when the setting has no row yet, the default is inserted and returned, so
// the next call finds it. The texts are CP932 bytes, encoded once on the first call.
std::string TDbBalanceSource::readFundSetting() {
  static const std::string group = sjis::fromUtf8("法人概要");
  static const std::string code = sjis::fromUtf8("基金");
  fb::TransactionScope scope(readCommitted_, fb::EndOnError::Rollback);
  try {
    const auto query = newQuery(false);
    fb::Query& q = *query;
    q.setSql(kFundSelect);
    q.paramByName("MDGROUP").setString(group);
    q.paramByName("MDCODE").setString(code);
    q.execQuery();
    std::string value;
    if (!q.eof()) {
      value = q.fieldByName("MDTEXT1").asString();
    } else {
      value = sjis::fromUtf8("無");
      const auto insert = newQuery(false);
      fb::Query& ins = *insert;
      ins.setSql(kFundInsert);
      ins.paramByName("MDGROUP").setString(group);
      ins.paramByName("MDCODE").setString(code);
      ins.paramByName("MDTYPE").setString(sjis::fromUtf8("文字"));
      ins.paramByName("MDTEXT1").setString(value);
      ins.execQuery();
    }
    q.close();
    scope.commit();
    return value;
  } catch (...) {
    // The rollback is the quiet one so that the error passed on is the one that stopped the read.
    scope.rollbackQuietly();
    throw;
  }
}

// Returns no value when no row matches; medicalNames then leaves the name of the line as it is.
std::optional<TTotalLabel> TDbBalanceSource::readMedicalTotalLabel(std::int32_t jigyou,
                                                                   const std::string& kgroup) {
  fb::TransactionScope scope(readCommitted_, fb::EndOnError::Rollback);
  try {
    const auto query = newQuery(false);
    fb::Query& q = *query;
    q.setSql(kMedicalLabel);
    q.paramByName("JIGYOU").setInteger(jigyou);
    q.paramByName("KGROUP").setString(kgroup);
    q.execQuery();
    std::optional<TTotalLabel> label;
    if (!q.eof()) {
      label =
          TTotalLabel{q.fieldByName("PLUSNAME").asString(), q.fieldByName("MINUSNAME").asString(),
                      q.fieldByName("MODIFY").asInteger()};
    }
    // The label has been copied out by now, so the cursor can be closed before its transaction
    // ends.
    q.close();
    scope.commit();
    return label;
  } catch (...) {
    scope.rollbackQuietly();
    throw;
  }
}
