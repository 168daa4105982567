// The wizard's decisions without widgets: which pages remain, the page-4 file rules, the
// facts carried into the export job, the summary lines and the finishing outcome.
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "app/logic/Conditions.h"
#include "app/logic/Finishing.h"
#include "app/logic/StartupTexts.h"
#include "app/logic/TargetFileRule.h"
#include "app/logic/WizardPages.h"
#include "database/Wareki.h"
#include "export/ComDataExport.h"
#include "export/ReadBack.h"
#include "platform/Cp932.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

TEST(WizardPages, RemovalByTargetKindAndCommandLine) {
  const QStringList all5 = {"page1", "page2", "page3", "page4", "page5"};
  EXPECT_EQ(WizardPagesFor("UG", false), all5);
  EXPECT_EQ(WizardPagesFor("UG", true), (QStringList{"page1", "page2", "page3", "page5"}));
  EXPECT_EQ(WizardPagesFor("HJ", false),
            (QStringList{"page1", "page2", "page3", "page9", "page4", "page5"}));
  EXPECT_EQ(WizardPagesFor("UG_G", false),
            (QStringList{"page1", "page2", "page3", "page10", "page4", "page5"}));
  EXPECT_EQ(WizardPagesFor("HJ_G", true), (QStringList{"page1", "page2", "page5"}));
}

TEST(TargetFileRule, Page4Cases) {
  struct Case {
    const char* text;
    int windows;
    TargetFileCheck expected;
  };
  const Case cases[] = {
      {"", 10, TargetFileCheck::NotSpecified},
      {"/home/user/", 10, TargetFileCheck::NotSpecified},  // folder only
      {"/", 10, TargetFileCheck::NotSpecified},
      {"/a.xml", 10, TargetFileCheck::SystemDriveRoot},  // directly in the system root
      {"/a.xml", 6, TargetFileCheck::SystemDriveRoot},
      {"/a.xml", 5, TargetFileCheck::Ok},        // older systems allowed it
      {"/work/a.xml", 10, TargetFileCheck::Ok},  // a sub-folder
      {"a.xml", 10, TargetFileCheck::Ok},        // bare name: the default folder
      {"sub/a", 10, TargetFileCheck::Ok},        // no extension, relative: accepted
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckTargetFile(QString::fromUtf8(c.text), "/", c.windows), c.expected) << c.text;
}

TEST(TargetFileRule, MessagesAndBareNames) {
  EXPECT_EQ(
      TargetFileMessage(TargetFileCheck::NotSpecified, "/"),
      QStringLiteral("中間ﾌｧｲﾙが指定されていません。\r指定してから[次へ]をｸﾘｯｸしてください。\r"));
  EXPECT_EQ(TargetFileMessage(TargetFileCheck::SystemDriveRoot, "/"),
            QStringLiteral("ｼｽﾃﾑﾄﾞﾗｲﾌﾞ(/)直下にﾌｧｲﾙは指定できません。\r"
                           "別のﾄﾞﾗｲﾌﾞまたはﾌｫﾙﾀﾞを指定してから[次へ]をｸﾘｯｸしてください。\r"));
  EXPECT_EQ(ResolveTargetFile("out.xml", "/home/u/Documents"), "/home/u/Documents/out.xml");
  EXPECT_EQ(ResolveTargetFile("/tmp/x/out.xml", "/home/u/Documents"), "/tmp/x/out.xml");
  EXPECT_EQ(ResolveTargetFile("sub/out.xml", "/home/u/Documents"), "sub/out.xml");
}

// A job on a temporary data folder and no installed product.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEraDisplay(false);
    TExportJobPlaces places;
    places.dataDir = dir.path() / "data";
    job = std::make_unique<TUtiwakesyoDataExport>(dir.path() / "KALDEO.EXE", 0, QString(), places);
  }
  void TearDown() override { setEraDisplay(false); }

  TDataSetFacts aprilToMarch() const {
    TDataSetFacts f;
    f.shougou = QStringLiteral("株式会社見本");
    f.nendo = 12;
    f.kishu = TDate::fromYmd(2024, 4, 1);
    f.kimatu = TDate::fromYmd(2025, 3, 31);
    f.kaisi = f.kishu;
    f.sime = 99;
    f.firstSlot = 0;
    f.lastSlot = 15;
    f.taxDefUH = 0;
    f.dataType = 1;
    f.codeType = 1;
    return f;
  }

  TempDir dir{"wizlogic"};
  std::unique_ptr<TUtiwakesyoDataExport> job;
};

TEST_F(JobTest, TransferCopiesTheDataSetFacts) {
  TDataSetFacts f = aprilToMarch();
  f.firstSlot = 4;
  f.taxDefUH = 1;
  f.taxKanni = 1;
  f.taxJigyou = 3;
  f.dataType = 2;
  f.codeType = 4;
  TransferDataSet(f, "/data/0001", *job);
  EXPECT_EQ(job->dataPath, "/data/0001");
  EXPECT_EQ(job->clientName, f.shougou);
  EXPECT_EQ(job->termNumber, 12);
  EXPECT_EQ(job->fiscalYearStart, f.kishu);
  EXPECT_EQ(job->fiscalYearEnd, f.kimatu);
  EXPECT_EQ(job->closingDay, 99);
  EXPECT_EQ(job->startSlot, 4);
  EXPECT_EQ(job->endSlot, 15);
  EXPECT_EQ(job->lastSlot, 15);
  EXPECT_EQ(job->taxBasis, 1);
  EXPECT_EQ(job->simplifiedTaxation, 1);
  EXPECT_EQ(job->taxBusinessKind, 3);
  EXPECT_EQ(job->dataType, 2);
  EXPECT_EQ(job->codeType, 4);
  EXPECT_EQ(job->piledUpTax, 0);
}

TEST_F(JobTest, TaxPresetFollowsTaxDefUH) {
  TDataSetFacts f = aprilToMarch();
  f.taxDefUH = 0;
  EXPECT_EQ(PeriodPresetOf(f).taxIncluded, std::optional<bool>(true));
  f.taxDefUH = 1;
  EXPECT_EQ(PeriodPresetOf(f).taxIncluded, std::optional<bool>(false));
  f.taxDefUH = 5;
  EXPECT_FALSE(PeriodPresetOf(f).taxIncluded.has_value()) << "other values leave the buttons";
}

TEST_F(JobTest, SummaryOfAFullYearWithTaxExcluded) {
  TDataSetFacts f = aprilToMarch();
  f.taxDefUH = 1;
  TransferDataSet(f, "/data/0001", *job);
  TSummaryChoices c;
  c.period = {0, 15, 15};
  c.taxIncludedSelected = *PeriodPresetOf(f).taxIncluded;  // "税抜き" preset
  c.targetFileText = "/work/out/uti.xml";
  c.defaultFolder = "/home/u/Documents";
  const QStringList lines = BuildSummary(*job, c);
  const QStringList expected = {
      "【連動元情報】",
      " 会社名        : 株式会社見本",
      " 会計年度      : 12 期",
      " 会計期間      : 2024年 4月 1日 ～ 2025年 3月31日",
      "",
      "【計算条件】",
      " 計算対象期間  : 2024年 4月 ～ 25年 3月",
      " 決算整理仕訳  : 含む",
      " 消費税計算区分: 税抜き",
      "",
      "【中間ﾌｧｲﾙ】",
      " /work/out/uti.xml",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(job->taxBasis, 1);
  EXPECT_EQ(job->startSlot, 0);
  EXPECT_EQ(job->endSlot, 15);
  EXPECT_EQ(job->targetFile, "/work/out/uti.xml");
}

TEST_F(JobTest, SummaryTermZeroSingleMonthBareFileName) {
  TDataSetFacts f = aprilToMarch();
  f.nendo = 0;
  TransferDataSet(f, "/data/0001", *job);
  TSummaryChoices c;
  c.period = {0, 0, 15};
  c.taxIncludedSelected = true;
  c.targetFileText = "uti.xml";
  c.defaultFolder = dir.path() / "docs";
  const QStringList lines = BuildSummary(*job, c);
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[2], " 会計年度      : - 期");
  EXPECT_EQ(lines[6], " 計算対象期間  : 2024年 4月");
  EXPECT_EQ(lines[7], " 決算整理仕訳  : 含まない");
  EXPECT_EQ(lines[8], " 消費税計算区分: 税込み");
  // A bare name is written where the summary says: in the default folder.
  const QString expectedFile = q(dir.path() / "docs" / "uti.xml");
  EXPECT_EQ(lines[11], " " + expectedFile);
  EXPECT_EQ(job->targetFile, expectedFile);
  EXPECT_EQ(job->taxBasis, 0);
}

TEST_F(JobTest, SummaryStartedByHostKeepsTheHostFile) {
  TransferDataSet(aprilToMarch(), "/data/0001", *job);
  job->targetFile = "/host/file.xml";
  TSummaryChoices c;
  c.period = {2, 9, 15};
  c.startedByHost = true;
  c.targetFileText = "ignored.xml";
  const QStringList lines = BuildSummary(*job, c);
  EXPECT_EQ(lines.size(), 9) << lines.join("|").toStdString();
  EXPECT_FALSE(lines.join("|").contains("【中間ﾌｧｲﾙ】"));
  EXPECT_EQ(job->targetFile, "/host/file.xml");
  // Slot 2 is June, slot 9 (fiscal month 8) is November.
  EXPECT_EQ(lines[6], " 計算対象期間  : 2024年 6月 ～ 24年11月");
}

TEST_F(JobTest, SummarySaysWhetherTheClosingEntriesAreIn) {
  // Slots 14 and 15 of a March year read the same months; only the closing line differs.
  TransferDataSet(aprilToMarch(), "/data/0001", *job);
  TSummaryChoices c;
  c.startedByHost = true;
  for (const auto& [endSlot, expected] :
       {std::pair{14, " 決算整理仕訳  : 含まない"}, std::pair{15, " 決算整理仕訳  : 含む"}}) {
    c.period = {0, endSlot, 15};
    const QStringList lines = BuildSummary(*job, c);
    EXPECT_EQ(lines[6], " 計算対象期間  : 2024年 4月 ～ 25年 3月") << endSlot;
    EXPECT_EQ(lines[7], QString::fromUtf8(expected)) << endSlot;
  }
}

TEST(PeriodLine, ShortenedYearEndsInTheMonthBeforeItsClosingSlot) {
  setEraDisplay(false);
  // A six-month year from October: the closing slot is 7, slot 6 is fiscal month 6 (March).
  EXPECT_EQ(PeriodLine({0, 7, 7}, TDate::fromYmd(2024, 10, 1), 99),
            " 計算対象期間  : 2024年10月 ～ 25年 3月");
  // A closing day of 20: the first accounting month ends on 20 October.
  EXPECT_EQ(PeriodLine({0, 2, 15}, TDate::fromYmd(2024, 9, 21), 20),
            " 計算対象期間  : 2024年10月 ～ 24年12月");
}

TEST(PeriodLine, EraDisplayIsHonoured) {
  setEraDisplay(true);
  const QString line = PeriodLine({0, 0, 15}, TDate::fromYmd(2024, 4, 1), 99);
  setEraDisplay(false);
  EXPECT_TRUE(line.startsWith(" 計算対象期間  : 令和")) << line.toStdString();
  EXPECT_TRUE(line.contains("6年")) << line.toStdString();
}

TEST(StartupTexts, RefusalsAndFirstPage) {
  EXPECT_TRUE(AppInfoRefusal(1).isEmpty());
  EXPECT_TRUE(AppInfoRefusal(0).contains("見つかりませんでした"));
  EXPECT_TRUE(AppInfoRefusal(-1).contains("の値を参照できませんでした"));
  EXPECT_TRUE(AppInfoRefusal(-10).contains("(AppInfo.ini)を参照できませんでした"));
  EXPECT_EQ(VersionGateRefusal("財務", "10.0.0"),
            QStringLiteral(
                "このアプリケーションはインストールされている「財務」のバージョンに対応していませ"
                "ん。\rバージョン:10.0.0以降をインストールしてください。\r\r"
                "アプリケーションを強制終了します。"));
  const TFirstPageTexts own = FirstPageTexts("P", "T", false);
  EXPECT_EQ(own.upper, (QStringList{"『P』から『T』へデータを連動させるための",
                                    "中間ファイルを作成します。"}));
  EXPECT_EQ(own.page4Caption, "連動先となる『T』で使用する中間ファイルを指定します。");
  EXPECT_EQ(own.lower.size(), 7);
  EXPECT_EQ(own.lower.last(), "作成を始めるには[次へ]をクリックしてください。");
  const TFirstPageTexts host = FirstPageTexts("P", "T", true);
  EXPECT_EQ(host.upper, QStringList{"『P』から『T』へデータの連動をおこないます。"});
}

// What page 4 takes for the company of a file already there: only BASIC's KOMONSAKINAME of a
// well-formed head; anything else is no intermediate file and asks nothing.
TEST_F(JobTest, ClientNameOfAFileAlreadyThere) {
  const auto file = [&](const char* name, const std::string& bytes) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><ROOT><SYSTEM/><BASIC>";
  EXPECT_EQ(ReadClientName(file("a.xml", head + "<KOMONSAKINAME>" +
                                             cp932::encode(QStringLiteral("医療法人&amp;会")) +
                                             "</KOMONSAKINAME></BASIC>")),
            QStringLiteral("医療法人&会"));
  EXPECT_EQ(ReadClientName(file("empty.xml", head + "<KOMONSAKINAME/></BASIC>")), QString());
  EXPECT_FALSE(ReadClientName(
      file("elsewhere.xml", "<ROOT><DATA><KOMONSAKINAME>x</KOMONSAKINAME></DATA></ROOT>")));
  EXPECT_FALSE(ReadClientName(file("text.xml", "not xml at all")));
  EXPECT_FALSE(ReadClientName(dir.path() / "missing.xml"));
  EXPECT_FALSE(ReadClientName(dir.path()));
}

TEST(TargetFileRule, OwnNameOfTheDataSet) {
  EXPECT_EQ(
      OwnTargetFileName("/home/u/out/last.xml", "0003", QStringLiteral("医療法人社団 健生会"), 20),
      QStringLiteral("/home/u/out/0003_医療法人社団 健生会_第20期.xml"));
  // What a file name cannot hold is replaced; no term, no term in the name; a bare name stays bare.
  EXPECT_EQ(OwnTargetFileName("last.xml", "0001", QStringLiteral("A/B\nC"), 0),
            QStringLiteral("0001_A_B_C.xml"));
}

// A data source that hands over fixed accounts.
class FixedSource : public IExportDataSource {
 public:
  std::vector<TExportAccount> accounts;
  std::vector<TExportAccount> Load(const TDataLoadRequest&) override { return accounts; }
};

TEST_F(JobTest, FinishingOutcomes) {
  TransferDataSet(aprilToMarch(), "/data/0001", *job);
  FixedSource source;
  TExportAccount cash;
  cash.KCODE = "100";
  cash.USERCODE = "100";
  cash.KNAME = cp932::encode(QStringLiteral("現金"));
  cash.TAISHAKU = 1;
  cash.ZANDAKA = Currency::fromUnits(1000);
  source.accounts = {cash};
  job->setDataSource(&source);

  // Created.
  const fs::path good = dir.path() / "out.xml";
  job->targetFile = q(good);
  TFinishResult r = RunFinishing(*job);
  EXPECT_EQ(r.outcome, FinishOutcome::Created);
  EXPECT_EQ(ResultCodeOf(r.outcome), 0);
  EXPECT_TRUE(fs::exists(good));
  // Page 4 reads back whose file it is before another company's run may replace it.
  EXPECT_EQ(ReadClientName(good), job->clientName);

  // A folder that does not exist: failure with its own message, no file.
  const fs::path missing = dir.path() / "nowhere" / "out.xml";
  job->targetFile = q(missing);
  r = RunFinishing(*job);
  EXPECT_EQ(r.outcome, FinishOutcome::Failed);
  EXPECT_EQ(ResultCodeOf(r.outcome), 2);
  EXPECT_TRUE(r.exportErrorText.isEmpty());
  EXPECT_FALSE(r.otherErrorText.isEmpty());
  EXPECT_FALSE(fs::exists(missing));

  // An account without a name: the export error's message and detail; no file, and an
  // older file of the same name stays as it was.
  const fs::path older = dir.path() / "older.xml";
  const std::string olderBytes = "<?xml version=\"1.0\"?><REPORT/>";
  { std::ofstream(older) << olderBytes; }
  source.accounts[0].KNAME = "  ";
  job->targetFile = q(older);
  r = RunFinishing(*job);
  EXPECT_EQ(r.outcome, FinishOutcome::Failed);
  EXPECT_EQ(r.exportErrorText, QStringLiteral("空の科目名が設定されています。\r科目ｺｰﾄﾞ:100\r"));
  EXPECT_EQ(fs::file_size(older), olderBytes.size());

  // A target the target check refuses (an existing file that is no intermediate file): a
  // failure with the check's message, the file as it was.
  source.accounts[0].KNAME = cp932::encode(QStringLiteral("現金"));
  const fs::path notes = dir.path() / "notes.txt";
  { std::ofstream(notes) << "notes"; }
  job->targetFile = q(notes);
  r = RunFinishing(*job);
  EXPECT_EQ(ResultCodeOf(r.outcome), 2);
  EXPECT_TRUE(r.otherErrorText.contains(QStringLiteral("上書きできません")))
      << r.otherErrorText.toStdString();
  EXPECT_EQ(fs::file_size(notes), 5u);

  // No data source at all (nothing connected): aggregation failure, code 2.
  job->setDataSource(nullptr);
  job->targetFile = q(dir.path() / "none.xml");
  r = RunFinishing(*job);
  EXPECT_EQ(ResultCodeOf(r.outcome), 2);
  EXPECT_EQ(r.exportErrorText, QStringLiteral("科目の集計処理に失敗しました。\r\r"));
  EXPECT_FALSE(fs::exists(dir.path() / "none.xml"));
}

}  // namespace
