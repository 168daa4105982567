#pragma once
// The balance source on the company database: the reads of the trial balance run on the
// snapshot transaction (IBTransactionDATSS of the data module), so that the total lines, the
// facility counts and every procedure row see one state of the data; the report setting and
// the total-line labels run on the read-committed transaction (IBTransactionDAT), which is
// started when it is not active and committed only when started here.
//
// Every value goes to the server as a parameter. Server errors are thrown as fb::FbError.
#include <functional>
#include <memory>

#include "aggregation/BalanceSource.h"

class TDM;
namespace fb {
class Transaction;
class Query;
}  // namespace fb

class TDbBalanceSource : public TBalanceSource {
 public:
  // On the data module's company database: queries from CreateAccQuery("ACCDAT", ...) on
  // IBTransactionDATSS and IBTransactionDAT.
  explicit TDbBalanceSource(TDM& dm);
  // On any two transactions of one database (snapshot for the reads, read committed for the
  // report setting and the labels).
  TDbBalanceSource(fb::Transaction& snapshot, fb::Transaction& readCommitted);
  ~TDbBalanceSource() override;

  // Test seam, unused by the program: called after each trial balance row has been fetched
  // and read, with its number counted from 0. A test throws from it to fail the read there.
  std::function<void(int rowNumber)> onRowFetched;

  void beginSnapshot() override;
  void commitSnapshot() override;
  void rollbackSnapshot() noexcept override;
  std::vector<TTotalNameRow> readTotalNames(bool medical) override;
  std::int64_t countFacilities(int jigyouBit) override;
  void openTrialBalance(bool medical, std::int32_t tax) override;
  bool fetchTrialBalanceRow(TTrialBalanceRow& row) override;
  std::string readFundSetting() override;
  std::optional<TTotalLabel> readMedicalTotalLabel(std::int32_t jigyou,
                                                   const std::string& kgroup) override;

 private:
  std::unique_ptr<fb::Query> newQuery(bool snapshot);

  TDM* dm_ = nullptr;
  fb::Transaction& snapshot_;
  fb::Transaction& readCommitted_;
  std::unique_ptr<fb::Query> trialBalance_;
  bool firstRowPending_ = false;
  int rowNumber_ = 0;
};
