#pragma once
// The narrow interface between the aggregation rules and the company database. The engine
// asks for rows; the implementation on the data module (DmBalanceSource) runs the statements
// on the right transactions, and tests supply hand-made rows through their own implementation.
//
// Failures: a server error is thrown as fb::FbError; any other failure of the database layer
// (a missing column, a value of the wrong kind) as TBalanceDataError. The engine reports both
// and tells its caller that the read failed; any other exception passes through unchanged.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregation/BalanceRecords.h"
#include "platform/Currency.h"

class TBalanceDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One total line of ACCTOTALNAME as the group-slot statement returns it.
struct TTotalNameRow {
  std::int32_t ARRAYNUM = 0;
  std::string KGROUP;
  std::string PLUSNAME;
  std::int32_t KESKUBUN = 0;
};

// One row of the trial balance procedure: an account row or one of its sub-account rows.
struct TTrialBalanceRow {
  std::string GROUPM1, GROUPM2, USERCODE, KCODE, KNAME, BSPL;
  std::int32_t TAISHAKU = 0;
  std::int32_t HOJCNT = 0;
  std::string HCODE, HNAME;
  Currency KAISIZAN;
  TPeriodAmounts KAR{}, KAS{};  // index 1..16 from KAR01..KAR16 / KAS01..KAS16
};

// The label of a total line, read for the medical name rule.
struct TTotalLabel {
  std::string PLUSNAME;
  std::string MINUSNAME;
  std::int32_t MODIFY = 0;
};

class TBalanceSource {
 public:
  virtual ~TBalanceSource() = default;

  // The snapshot transaction of the reads: commit it if it is active and start it afresh;
  // commit at the end; roll back after a failure (never throws).
  virtual void beginSnapshot() = 0;
  virtual void commitSnapshot() = 0;
  virtual void rollbackSnapshot() noexcept = 0;

  // Total lines in KGROUP order: all of them (general), or those of business bit 16 (medical).
  virtual std::vector<TTotalNameRow> readTotalNames(bool medical) = 0;
  // Number of facilities of SISETUMST with the business category bit.
  virtual std::int64_t countFacilities(int jigyouBit) = 0;
  // Starts the trial balance procedure with the tax basis; rows come from fetchTrialBalanceRow
  // in the procedure's order until it returns false.
  virtual void openTrialBalance(bool medical, std::int32_t tax) = 0;
  virtual bool fetchTrialBalanceRow(TTrialBalanceRow& row) = 0;

  // Medical data: the report setting that says whether the corporation has a fund ("有"/"無"),
  // created with "無" when it does not exist. Runs on its own read-committed transaction.
  virtual std::string readFundSetting() = 0;
  // Medical data: the label of the total line `kgroup` for the business selector, if any.
  virtual std::optional<TTotalLabel> readMedicalTotalLabel(std::int32_t jigyou,
                                                           const std::string& kgroup) = 0;
};
