/*
 * Loads one period's balances into a balance table and a sort table, then turns them into the
 * account list that is exported. Load fills the tables and must run before accountsInOrder, which
 * follows the sort table into the balance table. TZaimuDataSource runs both on a temporary builder
 * for each request.
 */
#include "export/UtiwakesyoDataMake.h"

#include <stdexcept>

TZaimuDataLoad::TZaimuDataLoad(const TAggregationFacts& facts, TBalanceSource& source)
    : facts_(facts), source_(source) {}

// Uses the request's own formula, so the slot rule stands in one place.
std::int32_t TZaimuDataLoad::periodFrom() const {
  TDataLoadRequest r;
  r.startSlot = startSlot;
  return r.periodFrom();
}

std::int32_t TZaimuDataLoad::periodTo() const {
  TDataLoadRequest r;
  r.endSlot = endSlot;
  r.lastSlot = lastSlot;
  return r.periodTo();
}

void TZaimuDataLoad::Load() {
  capacity = GetBalanceCapacity(facts_.medicalMode);
  // Clearing first makes resize create fresh entries; alone it would keep those of an earlier
  // Load.
  sortTable.clear();
  balanceTable.clear();
  sortTable.resize(static_cast<std::size_t>(capacity));
  balanceTable.resize(static_cast<std::size_t>(capacity));
  TTrialBalanceRequest request;
  request.facilityCode = facilityCode;
  request.departmentCode = departmentCode;
  request.tax = tax;
  request.scope = scope;
  request.reportForm = reportForm;
  request.closingClass = 2;
  request.allocation = allocation;
  request.jigyou = jigyou;
  request.zenTax = 0;
  // A read that failed has been shown to the user already; the half-filled tables must not
  // become a file.
  if (!ReadTrialBalance(facts_, source_, balanceTable, sortTable, request))
    throw TDataLoadFailed("trial balance could not be read");
  // Works on the balanceTable just filled, so it has to come second.
  if (!CalcPeriodBalances(facts_, source_, balanceTable, excludeOpening, 0, periodFrom(),
                          periodTo(), jigyou, &ownBalances))
    throw TDataLoadFailed("period balances could not be computed");
}

std::vector<TExportAccount> TZaimuDataLoad::accountsInOrder() const {
  std::vector<TExportAccount> out;
  out.reserve(sortTable.size());
  for (const TQSORT& s : sortTable) {
    // With 3 balance entries, a BALNO of 3 or -1 throws, and no partial list is returned.
    if (s.BALNO < 0 || static_cast<std::size_t>(s.BALNO) >= balanceTable.size())
      throw std::out_of_range("sort entry outside the balance table");
    const TBALANCE& e = balanceTable[static_cast<std::size_t>(s.BALNO)];
    TExportAccount a;
    a.KCODE = e.KCODE;
    a.USERCODE = e.USERCODE;
    a.KNAME = e.KNAME;
    a.TAISHAKU = e.TAISHAKU;
    a.ZANDAKA = e.ZANDAKA;
    a.HOJO.reserve(e.HOJO.size());
    for (const THOJOUTIWAKE& h : e.HOJO)
      a.HOJO.push_back(TExportSubAccount{h.HCODE, h.HNAME, h.ZANDAKA});
    out.push_back(std::move(a));
  }
  return out;
}

// Without a prior Load the tables are empty and no accounts are passed on.
int TUtiwakesyoDataMake::WriteData(TXmlSaveDoc& doc) const {
  return WriteDataBlock(doc, accountsInOrder());
}

std::vector<TExportAccount> TZaimuDataSource::Load(const TDataLoadRequest& request) {
  // Settings not copied from the request, such as scope and facilityCode, keep their class
  // defaults.
  TUtiwakesyoDataMake make(facts_, source_);
  make.startSlot = request.startSlot;
  make.endSlot = request.endSlot;
  make.lastSlot = request.lastSlot;
  make.tax = request.tax;
  make.jigyou = request.jigyou;
  make.Load();
  std::vector<TExportAccount> accounts = make.accountsInOrder();
  // The builder is destroyed on return, so the callback must copy what it wants to keep.
  if (onLoaded) onLoaded(make);
  return accounts;
}
