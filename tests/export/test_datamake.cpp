// The breakdown data builder on the aggregation engine, fed by hand-made trial balance rows.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "export/ComDataExport.h"
#include "export/ExportError.h"
#include "export/UtiwakesyoDataMake.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

// Rows and names travel as CP932 bytes, so Japanese literals are converted before they go into a
// row.
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// Feeds the engine from a vector in place of a database. The snapshot calls do nothing because the
// rows do not change during a read.
class RowSource : public TBalanceSource {
 public:
  std::vector<TTrialBalanceRow> rows;
  // Counts from 0 since the last openTrialBalance. The default -1 never matches, as the position
  // is never negative.
  int failAtRow = -1;  // throw a data error when this row is fetched
  // Stays -1 until the trial balance is opened, so a test can tell that its tax setting has
  // arrived.
  std::int32_t openedTax = -1;
  std::size_t next = 0;

  void beginSnapshot() override {}
  void commitSnapshot() override {}
  void rollbackSnapshot() noexcept override {}
  std::vector<TTotalNameRow> readTotalNames(bool) override {
    return {TTotalNameRow{1, "1000", sj("現金預金合計"), 0}};
  }
  std::int64_t countFacilities(int) override { return 0; }
  void openTrialBalance(bool, std::int32_t tax) override {
    openedTax = tax;
    // Reopening starts again at the first row, which lets one source serve a second run after a
    // failed one.
    next = 0;
  }
  bool fetchTrialBalanceRow(TTrialBalanceRow& row) override {
    // Tested before the position moves, so the failing row is not consumed.
    if (static_cast<int>(next) == failAtRow) throw TBalanceDataError("row cannot be read");
    if (next >= rows.size()) return false;
    // Copies the row out, because rows must stay intact for another pass.
    row = rows[next++];
    return true;
  }
  std::string readFundSetting() override { return sj("無"); }
  std::optional<TTotalLabel> readMedicalTotalLabel(std::int32_t, const std::string&) override {
    return std::nullopt;
  }
};

// The opening balance is given in whole units. hojcnt announces how many sub-account rows follow,
// and the caller has to add exactly that many.
TTrialBalanceRow accountRow(const char* g, const char* code, const char* kcode, const char* name,
                            int taishaku, std::int64_t opening, int hojcnt = 0) {
  TTrialBalanceRow r;
  r.GROUPM1 = r.GROUPM2 = g;
  r.USERCODE = code;
  r.KCODE = kcode;
  r.KNAME = sj(name);
  r.BSPL = "B";
  r.TAISHAKU = taishaku;
  r.HOJCNT = hojcnt;
  r.KAISIZAN = Currency::fromUnits(opening);
  return r;
}

// Starts from a copy of the account row so that the group and account codes match it. HOJCNT goes
// back to 0 because a sub-account has no rows below it.
TTrialBalanceRow subRow(const TTrialBalanceRow& account, const char* hcode, const char* hname,
                        std::int64_t opening) {
  TTrialBalanceRow r = account;
  r.HOJCNT = 0;
  r.HCODE = hcode;
  r.HNAME = sj(hname);
  r.KAISIZAN = Currency::fromUnits(opening);
  return r;
}

// Cash 1000 with 500 more debited in month 1; receivables with two customers; payables
// (credit side) with 1500 credited in month 2 and 700 in month 12 (slot 14 = period 15).
std::vector<TTrialBalanceRow> sampleRows() {
  // The index into KAR and KAS is the period, counted from 1, which is one more than the slot.
  std::vector<TTrialBalanceRow> rows;
  TTrialBalanceRow cash = accountRow("1110", "101", "1010", "現金", 1, 1000);
  cash.KAR[1] = Currency::fromUnits(500);
  rows.push_back(cash);
  // The full-width blanks around the name are there to be trimmed on output. The two sub-accounts
  // add up to the opening balance, 100 + 200 = 300.
  TTrialBalanceRow ar = accountRow("1350", "135", "1350", "　売掛金　", 1, 300, 2);
  rows.push_back(ar);
  rows.push_back(subRow(ar, "1", "Ａ社", 100));
  rows.push_back(subRow(ar, "2", "B&C", 200));
  TTrialBalanceRow ap = accountRow("3110", "311", "3110", "買掛金", 2, 0);
  ap.KAS[2] = Currency::fromUnits(1500);
  ap.KAS[15] = Currency::fromUnits(700);
  rows.push_back(ap);
  return rows;
}

std::string readFile(const fs::path& p) {
  // Binary mode keeps line ends and Shift_JIS bytes as they were written.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UtiwakesyoDataMake, WritesTheEnginesBalancesInSortOrder) {
  RowSource source;
  source.rows = sampleRows();
  TUtiwakesyoDataMake make(TAggregationFacts{false, 2, 0}, source);
  make.startSlot = 0;
  make.endSlot = 11;  // up to month 12 (period 12): the credit in period 15 is outside
  make.lastSlot = 15;
  make.tax = 1;
  make.Load();
  EXPECT_EQ(source.openedTax, 1);
  EXPECT_EQ(make.capacity, 500);
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("REPORT"));
  EXPECT_EQ(make.WriteData(doc), 1);
  // Cash is 1000 + 500 = 1500. The payables are credited 1500 in period 2 and, being of kind 2,
  // are written as -1500; the 700 of period 15 lies beyond period 12. The ampersand is escaped
  // twice, and Count starts again at 1 for the sub-accounts of an account.
  const QString expected = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT><DATA>"
      "<KANJYOKAMOKU "
      "Count=\"1\"><KANJYOKAMOKU_CODE>101</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>現金</"
      "KANJYOKAMOKU_NAME>"
      "<KANJYOKAMOKU_ZANDAKA>1500</KANJYOKAMOKU_ZANDAKA></KANJYOKAMOKU>"
      "<KANJYOKAMOKU "
      "Count=\"2\"><KANJYOKAMOKU_CODE>135</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>売掛金</"
      "KANJYOKAMOKU_NAME>"
      "<KANJYOKAMOKU_ZANDAKA>300</KANJYOKAMOKU_ZANDAKA>"
      "<HOJYOKAMOKU "
      "Count=\"1\"><HOJYOKAMOKU_CODE>1</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>Ａ社</HOJYOKAMOKU_NAME>"
      "<HOJYOKAMOKU_ZANDAKA>100</HOJYOKAMOKU_ZANDAKA></HOJYOKAMOKU>"
      "<HOJYOKAMOKU "
      "Count=\"2\"><HOJYOKAMOKU_CODE>2</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>B&amp;amp;C</"
      "HOJYOKAMOKU_NAME>"
      "<HOJYOKAMOKU_ZANDAKA>200</HOJYOKAMOKU_ZANDAKA></HOJYOKAMOKU></KANJYOKAMOKU>"
      "<KANJYOKAMOKU "
      "Count=\"3\"><KANJYOKAMOKU_CODE>311</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>買掛金</"
      "KANJYOKAMOKU_NAME>"
      "<KANJYOKAMOKU_ZANDAKA>-1500</KANJYOKAMOKU_ZANDAKA></KANJYOKAMOKU>"
      "</DATA></REPORT>\n");
  EXPECT_EQ(doc.toBytes().toStdString(), cp932::encode(expected));
}

TEST(UtiwakesyoDataMake, AShortenedYearEndingAtItsLastSlotIncludesTheClosingPeriod) {
  // A year of nine months: last slot 10; the credit of period 15 lies in the closing range.
  RowSource source;
  source.rows = sampleRows();
  TUtiwakesyoDataMake make(TAggregationFacts{false, 2, 0}, source);
  make.endSlot = 10;
  make.lastSlot = 10;
  EXPECT_EQ(make.periodFrom(), 1);
  // An end slot equal to the last slot stretches the range to period 16 instead of 10 + 1 = 11,
  // which brings in period 15.
  EXPECT_EQ(make.periodTo(), 16);
  make.Load();
  const auto accounts = make.accountsInOrder();
  const auto ap = std::find_if(accounts.begin(), accounts.end(),
                               [](const TExportAccount& a) { return a.KCODE == "3110"; });
  ASSERT_NE(ap, accounts.end());
  // 1500 + 700 = 2200. The sign is still positive here; it is turned for kind 2 when the text is
  // written.
  EXPECT_EQ(ap->ZANDAKA, Currency::fromUnits(2200));
}

// The prompt is registered by pointer for the whole process. The destructor body runs before the
// members are destroyed, so the pointer is taken back while prompt still exists.
class EngineJobTest : public ::testing::Test {
 protected:
  EngineJobTest() { setUserPrompt(&prompt); }
  ~EngineJobTest() override { setUserPrompt(nullptr); }
  TempDir dir{"engine"};
  ScriptedPrompt prompt;
};

TEST_F(EngineJobTest, AReadFailureShownByTheEngineStopsTheFileWithCode1) {
  RowSource source;
  source.rows = sampleRows();
  source.failAtRow = 3;  // after the first account and its first sub-account
  // Joins the two layers: the job asks data for accounts, and data runs the engine on the rows of
  // source.
  TZaimuDataSource data(TAggregationFacts{false, 2, 0}, source);
  TExportJobPlaces places;
  places.dataDir = dir / "appdata";
  TUtiwakesyoDataExport job(fs::path("/opt/kaldeo/bin/prog"), 0, {}, places);
  job.setDataSource(&data);
  job.targetFile = QString::fromStdString((dir / "out.xml").string());
  job.fiscalYearStart = TDate::fromYmd(2024, 4, 1);
  job.fiscalYearEnd = TDate::fromYmd(2025, 3, 31);
  // Equal end and last slots include the closing periods, so the second run below writes -2200 and
  // not -1500.
  job.endSlot = job.lastSlot = 15;
  try {
    job.WriteIntermediateFile();
    FAIL();
  } catch (const EDataExportError& e) {
    EXPECT_EQ(e.code(), 1);
  }
  EXPECT_FALSE(fs::exists(dir / "out.xml"));
  EXPECT_FALSE(prompt.shown.empty());  // the engine showed the database error itself
  // The same job writes the file once the rows can be read.
  source.failAtRow = -1;
  // Repeats the run on the same job and data source, which shows that a failed load leaves nothing
  // behind that blocks the next one.
  job.WriteIntermediateFile();
  const std::string bytes = readFile(dir / "out.xml");
  EXPECT_NE(bytes.find("<KANJYOKAMOKU_ZANDAKA>-2200</KANJYOKAMOKU_ZANDAKA>"), std::string::npos);
}

}  // namespace
