#pragma once
// Hand-made company data for the aggregation rules: total lines, trial balance rows, facility
// counts and labels held in memory, with switches that make a chosen step fail.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aggregation/BalanceSource.h"
#include "aggregation/SortKeys.h"
#include "firebird/FbError.h"

inline Currency yen(long long units) { return Currency::fromUnits(units); }

// CP932 bytes of a UTF-8 literal.
inline std::string sj(const char* utf8) { return sjis::fromUtf8(utf8); }

class MemoryBalanceSource : public TBalanceSource {
 public:
  std::vector<TTotalNameRow> totalNames;
  std::vector<TTrialBalanceRow> rows;
  std::map<int, std::int64_t> facilities;     // bit -> count (missing: 1)
  std::optional<std::string> fundSetting;     // nullopt: no row yet (reads as "無")
  std::map<std::string, TTotalLabel> labels;  // by KGROUP (medical label reads)
  int failAtRow = -1;                         // fetch number (0-based) that throws
  bool failLabels = false;

  // What the engine did.
  int begins = 0, commits = 0, rollbacks = 0, opens = 0, labelReads = 0;
  bool openedMedical = false;
  std::int32_t openedTax = -1;
  bool fundDefaultInserted = false;

  void beginSnapshot() override { ++begins; }
  void commitSnapshot() override { ++commits; }
  void rollbackSnapshot() noexcept override { ++rollbacks; }
  std::vector<TTotalNameRow> readTotalNames(bool) override { return totalNames; }
  std::int64_t countFacilities(int bit) override {
    auto it = facilities.find(bit);
    return it == facilities.end() ? 1 : it->second;
  }
  void openTrialBalance(bool medical, std::int32_t tax) override {
    ++opens;
    openedMedical = medical;
    openedTax = tax;
    next_ = 0;
  }
  bool fetchTrialBalanceRow(TTrialBalanceRow& row) override {
    if (static_cast<int>(next_) == failAtRow) {
      throw fb::FbError(335544345, -901, "lock conflict on no wait transaction");
    }
    if (next_ >= rows.size()) return false;
    row = rows[next_++];
    return true;
  }
  std::string readFundSetting() override {
    if (!fundSetting) {
      fundSetting = sj("無");
      fundDefaultInserted = true;
    }
    return *fundSetting;
  }
  std::optional<TTotalLabel> readMedicalTotalLabel(std::int32_t,
                                                   const std::string& kgroup) override {
    ++labelReads;
    if (failLabels) throw fb::FbError(335544569, -204, "Dynamic SQL Error");
    auto it = labels.find(kgroup);
    if (it == labels.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::size_t next_ = 0;
};

// An account row: opening balance and per-period (debit, credit) pairs in whole yen.
inline TTrialBalanceRow accountRow(std::string g1, std::string g2, std::string user,
                                   std::string kcode, std::string name, int taishaku,
                                   int hojcnt = 0, long long opening = 0,
                                   std::map<int, std::pair<long long, long long>> periods = {}) {
  TTrialBalanceRow r;
  r.GROUPM1 = std::move(g1);
  r.GROUPM2 = std::move(g2);
  r.USERCODE = std::move(user);
  r.KCODE = std::move(kcode);
  r.KNAME = std::move(name);
  r.BSPL = r.GROUPM1 < "4000" ? "B" : "P";
  r.TAISHAKU = taishaku;
  r.HOJCNT = hojcnt;
  r.KAISIZAN = yen(opening);
  for (auto& [k, dc] : periods) {
    r.KAR[k] = yen(dc.first);
    r.KAS[k] = yen(dc.second);
  }
  return r;
}

// A sub-account row of account `kcode`.
inline TTrialBalanceRow subRow(const TTrialBalanceRow& account, std::string hcode,
                               std::string hname, long long opening = 0,
                               std::map<int, std::pair<long long, long long>> periods = {}) {
  TTrialBalanceRow r = account;
  r.HOJCNT = 0;
  r.HCODE = std::move(hcode);
  r.HNAME = std::move(hname);
  r.KAISIZAN = yen(opening);
  r.KAR = {};
  r.KAS = {};
  for (auto& [k, dc] : periods) {
    r.KAR[k] = yen(dc.first);
    r.KAS[k] = yen(dc.second);
  }
  return r;
}
