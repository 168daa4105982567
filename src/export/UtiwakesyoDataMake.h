#pragma once
// The breakdown data builder: loads the balances of the open data set through the
// aggregation engine and hands them to the DATA block writer.
//
// TZaimuDataLoad holds the load request and the two tables; TUtiwakesyoDataMake adds the
// writing of DATA. TZaimuDataSource is the export job's data source on top of them: the job
// passes its request, the source runs one builder and returns the accounts in the order of
// the sorted index.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aggregation/BalanceEngine.h"
#include "export/DataBlock.h"
#include "export/XmlSaveDoc.h"

class TZaimuDataLoad {
 public:
  TZaimuDataLoad(const TAggregationFacts& facts, TBalanceSource& source);
  virtual ~TZaimuDataLoad() = default;

  std::string facilityCode = " ";    // blank: the whole company
  std::string departmentCode = " ";  // blank: none
  std::int32_t startSlot = 0;
  std::int32_t endSlot = 15;
  std::int32_t lastSlot = 15;
  std::int32_t scope = 0;
  std::int32_t tax = 0;
  std::int32_t excludeOpening = 0;
  std::int32_t reportForm = 0;
  std::int32_t allocation = 0;
  std::int32_t jigyou = 0;
  std::int32_t comparison = 0;  // 0: the single-period load, the only one there is
  std::int32_t capacity = 0;
  TSortTable sortTable;
  TBalanceTable balanceTable;
  // Each entry's balance from its own amounts, before the retained-earnings plug (same
  // indices as balanceTable); what the balance checks look at.
  std::vector<Currency> ownBalances;

  // Period numbers of the aggregation for the configured slots (see TDataLoadRequest).
  std::int32_t periodFrom() const;
  std::int32_t periodTo() const;

  // Fills the tables. Throws TDataLoadFailed when the engine reports that a read failed
  // (it has then shown the database error itself); other exceptions pass through.
  void Load();

  // The accounts in the order of the sorted index. Throws std::out_of_range when an index
  // entry points outside the balance table.
  std::vector<TExportAccount> accountsInOrder() const;

 private:
  TAggregationFacts facts_;
  TBalanceSource& source_;
};

class TDataLoadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TUtiwakesyoDataMake : public TZaimuDataLoad {
 public:
  using TZaimuDataLoad::TZaimuDataLoad;
  // Appends DATA to the document element and fills it; returns 1.
  int WriteData(TXmlSaveDoc& doc) const;
};

// The export job's data source on the aggregation engine (not owning the source).
class TZaimuDataSource : public IExportDataSource {
 public:
  TZaimuDataSource(const TAggregationFacts& facts, TBalanceSource& source)
      : facts_(facts), source_(source) {}
  std::vector<TExportAccount> Load(const TDataLoadRequest& request) override;

  // Called with the loaded tables before they are dropped, so that the balance checks look
  // at the very figures that are written, without reading the journal a second time.
  std::function<void(const TZaimuDataLoad&)> onLoaded;

 private:
  TAggregationFacts facts_;
  TBalanceSource& source_;
};
