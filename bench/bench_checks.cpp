// The cost the balance checks and the read-back of the save add to an export. Both work on
// the accounts, not on the journal: their cost depends on the number of accounts and
// sub-accounts, never on the number of journal lines. Measured here on the largest table
// the general layout holds (449 accounts) with 20 sub-accounts each; compare with the
// trial balance read of bench_trial_balance over the million lines of generate-million.sh.
#include <benchmark/benchmark.h>

#include "checks/BalanceChecks.h"
#include "export/DataBlock.h"
#include "export/ReadBack.h"
#include "export/XmlSaveDoc.h"
#include "platform/Cp932.h"

namespace {

constexpr int kAccounts = 449;
constexpr int kSubs = 20;

struct Tables {
  TBalanceTable balances;
  TSortTable sort;
  std::vector<Currency> own;
  std::vector<TExportAccount> accounts;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    const std::size_t size = kGeneralFirstAccountIndex + kAccounts;
    t.balances.resize(size);
    t.sort.resize(size);
    for (std::size_t i = 0; i < size; ++i) t.sort[i] = {kEmptySortKey, static_cast<int>(i)};
    for (int a = 0; a < kAccounts; ++a) {
      const std::size_t i = kGeneralFirstAccountIndex + a;
      TBALANCE& e = t.balances[i];
      e.KCODE = "K" + std::to_string(a);
      e.USERCODE = std::to_string(100 + a);
      e.GROUPM2 = "1110";
      e.KNAME = cp932::encode(QStringLiteral("勘定科目名称%1").arg(a));
      e.TAISHAKU = a % 2 == 0 ? 1 : 3;
      e.KAR[16] = Currency::fromUnits(a);
      Currency sum;
      for (int h = 0; h < kSubs; ++h) {
        THOJOUTIWAKE s;
        s.HCODE = std::to_string(h + 1);
        s.HNAME = cp932::encode(QStringLiteral("取引先株式会社%1-%2").arg(a).arg(h));
        s.ZANDAKA = Currency::fromUnits(1234567 + a * 31 + h);
        sum += s.ZANDAKA;
        e.HOJO.push_back(s);
      }
      e.HOJCNT = kSubs;
      e.ZANDAKA = sum;
      t.sort[i].SORTKEY = "1110" + e.USERCODE;
      TExportAccount x{e.KCODE, e.USERCODE, e.KNAME, e.TAISHAKU, e.ZANDAKA, {}};
      for (const THOJOUTIWAKE& s : e.HOJO) x.HOJO.push_back({s.HCODE, s.HNAME, s.ZANDAKA});
      t.accounts.push_back(std::move(x));
    }
    for (const TBALANCE& e : t.balances) t.own.push_back(e.ZANDAKA);
    return t;
  }();
  return t;
}

void BM_BalanceChecks(benchmark::State& state) {
  const Tables& t = tables();
  TCheckContext ctx;
  ctx.companyName = QStringLiteral("株式会社ベンチマーク");
  for (auto _ : state) {
    TBalanceCheckResult r = RunBalanceChecks(t.balances, t.sort, t.own, ctx);
    benchmark::DoNotOptimize(r.findings.size());
  }
}
BENCHMARK(BM_BalanceChecks)->Unit(benchmark::kMillisecond);

void BM_ReadBackCompare(benchmark::State& state) {
  const Tables& t = tables();
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("REPORT"));
  TXmlSaveDoc::Node basic = doc.AddElement(doc.root(), QStringLiteral("BASIC"));
  doc.AddTextElement(basic, QStringLiteral("KOMONSAKINAME"),
                     QStringLiteral("株式会社ベンチマーク"));
  TWrittenContent expected;
  expected.clientName = QStringLiteral("株式会社ベンチマーク");
  WriteDataBlock(doc, t.accounts, &expected);
  const QByteArray bytes = doc.toBytes();
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    const QString difference = CompareWrittenFile(bytes, expected);
    if (!difference.isEmpty()) state.SkipWithError("read-back differs");
    benchmark::DoNotOptimize(difference.size());
  }
}
BENCHMARK(BM_ReadBackCompare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
