// The export job: the whole intermediate file it writes, its remembered settings in
// Kaldeo.ini, and the product lookup in the registry file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "TempDir.h"
#include "database/Environment.h"
#include "export/ComDataExport.h"
#include "export/ExportError.h"
#include "export/ReadBack.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/RegistryFile.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

// The output file and the names in the accounts are CP932, so expected text is encoded before it
// is compared or stored.
std::string sj(const QString& s) { return cp932::encode(s); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes when the function returns, so the bytes can be read back right after the call.
void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Two subkeys fit ZaimuOuen with version 10, and they differ in letter case and suffix. The 09 key
// and the Other key must be passed over.
const char kRegistry[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\ZaimuOuen09]\r\n"
    "\"Product\"=\"財務応援 09\"\r\n\"Version\"=\"9.5.0\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\ZaimuOuen10]\r\n"
    "\"Product\"=\"財務応援 Ver10\"\r\n\"Version\"=\"10.1.0\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\zaimuouen10 Pro]\r\n"
    "\"Product\"=\"財務応援 Ver10 Pro\"\r\n\"Version\"=\"10.2.5\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\Other]\r\n"
    "\"Product\"=\"x\"\r\n";

// The parsed file has no other owner, so it is handed over in a shared_ptr.
TRegistryAccess registryOf(const std::string& text) {
  return RegistryAccessOf(std::make_shared<const RegistryFile>(RegistryFile::fromBytes(text)));
}

// Delivers a fixed account list without the aggregation engine and keeps the request it got, so
// tests can check what the job asked for.
struct FixedSource : IExportDataSource {
  std::vector<TExportAccount> accounts;
  bool fail = false;
  std::optional<TDataLoadRequest> seen;
  std::vector<TExportAccount> Load(const TDataLoadRequest& r) override {
    // Recorded before the failure is raised, so a failing load leaves its request behind as well.
    seen = r;
    if (fail) throw std::runtime_error("engine failed");
    return accounts;
  }
};

// raw is the value times 10000, so 1500'0000 means 1500. The name is converted to CP932 here,
// while the codes are passed as they are.
TExportAccount account(const char* kcode, const char* code, const QString& name, int taishaku,
                       std::int64_t raw, std::vector<TExportSubAccount> subs = {}) {
  return TExportAccount{kcode, code, sj(name), taishaku, Currency::fromRaw(raw), std::move(subs)};
}
TExportSubAccount sub(const char* code, const QString& name, std::int64_t raw) {
  return TExportSubAccount{code, sj(name), Currency::fromRaw(raw)};
}

// dir is declared before the other members and therefore destroyed after them, so the folder
// outlasts whatever they still hold.
class ExportJobTest : public ::testing::Test {
 protected:
  // The places must be filled before makeJob, because the job gets them in its constructor. They
  // keep the settings inside the temporary folder and the product lookup on the registry text
  // above.
  ExportJobTest() {
    places.dataDir = dir / "appdata";
    places.regKey = QStringLiteral("SOFTWARE\\Tolvane");
    places.zaimuRegKey = QStringLiteral("ZaimuOuen");
    places.registry = registryOf(kRegistry);
    setUserPrompt(&prompt);
  }
  ~ExportJobTest() override { setUserPrompt(nullptr); }

  // The defaults, id 0 and no file, are those of an interactive start. The job is given the
  // address of source, which belongs to the fixture and so outlives the jobs a test body creates.
  std::unique_ptr<TUtiwakesyoDataExport> makeJob(int hostFunctionId = 0,
                                                 const QString& hostFile = {}) {
    auto job = std::make_unique<TUtiwakesyoDataExport>(fs::path("/opt/kaldeo/bin/kaldeo-utiwake"),
                                                       hostFunctionId, hostFile, places);
    job->setDataSource(&source);
    return job;
  }
  fs::path kaldeoIni() const { return places.dataDir / "ini" / "Kaldeo.ini"; }
  QString out(const char* name = "out.xml") const {
    return QString::fromStdString((dir / name).string());
  }

  TempDir dir{"job"};
  TExportJobPlaces places;
  FixedSource source;
  ScriptedPrompt prompt;
};

// The tree of one run: accounts in the order delivered, an entry without account code
// skipped, names trimmed, signs by the debit/credit kind, values rounded half away from
// zero, zero as an empty element, and the double escaping.
std::vector<TExportAccount> sampleAccounts() {
  // Tests change entries by index, so the order matters: entry 1 is account 135 and entry 2 is the
  // total line without a code. That line is skipped and uses up no number, so 311 gets Count 3.
  // 100000.5 becomes 100001, 149999.9 becomes 150000 and 250000.4 becomes 250000.
  return {
      account("1010", "101", QStringLiteral("現金"), 1, -1500'0000),
      account("1350", "135", QStringLiteral("　 売掛金　"), 1, 250000'4000,
              {sub("1", QStringLiteral("Ａ社 "), 100000'5000),
               sub("2", QStringLiteral("B&C"), 149999'9000)}),
      account("", "", QStringLiteral("流動資産合計"), 0, 999'0000),
      account("3110", "311", QStringLiteral("買掛金"), 2, 1500'0000,
              {sub("10", QStringLiteral("仕入先甲"), 1500'0000)}),
      account("4110", "411", QStringLiteral("未払金"), 2, 0),
  };
}

// The function id is the one part that varies. Program name and version come from the later of the
// two matching registry subkeys. The sub-account of 311 follows the kind of its account, so its
// 1500 is written as -1500 too.
QString expectedFile(int functionId) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
             "<REPORT><SYSTEM><GYOUMUPREFIX>UG13</GYOUMUPREFIX><VERSION>1</VERSION><FUNCTIONID>%1</"
             "FUNCTIONID>"
             "<CONNECTEDPROGRAMVER>10.0.0</CONNECTEDPROGRAMVER><PROGRAMNAME>財務応援 Ver10 "
             "Pro</PROGRAMNAME>"
             "<PROGRAMVER>10.2.5</PROGRAMVER></SYSTEM>"
             "<BASIC><KOMONSAKINAME>株式会社A&amp;amp;B商事</"
             "KOMONSAKINAME><JIGYOUNENDOFROM>20240401</JIGYOUNENDOFROM>"
             "<JIGYOUNENDOTO>20250331</JIGYOUNENDOTO></BASIC>"
             "<DATA>"
             "<KANJYOKAMOKU "
             "Count=\"1\"><KANJYOKAMOKU_CODE>101</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>現金</"
             "KANJYOKAMOKU_NAME>"
             "<KANJYOKAMOKU_ZANDAKA>-1500</KANJYOKAMOKU_ZANDAKA></KANJYOKAMOKU>"
             "<KANJYOKAMOKU "
             "Count=\"2\"><KANJYOKAMOKU_CODE>135</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>売掛金</"
             "KANJYOKAMOKU_NAME>"
             "<KANJYOKAMOKU_ZANDAKA>250000</KANJYOKAMOKU_ZANDAKA>"
             "<HOJYOKAMOKU "
             "Count=\"1\"><HOJYOKAMOKU_CODE>1</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>Ａ社</"
             "HOJYOKAMOKU_NAME>"
             "<HOJYOKAMOKU_ZANDAKA>100001</HOJYOKAMOKU_ZANDAKA></HOJYOKAMOKU>"
             "<HOJYOKAMOKU "
             "Count=\"2\"><HOJYOKAMOKU_CODE>2</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>B&amp;amp;C</"
             "HOJYOKAMOKU_NAME>"
             "<HOJYOKAMOKU_ZANDAKA>150000</HOJYOKAMOKU_ZANDAKA></HOJYOKAMOKU></KANJYOKAMOKU>"
             "<KANJYOKAMOKU "
             "Count=\"3\"><KANJYOKAMOKU_CODE>311</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>買掛金</"
             "KANJYOKAMOKU_NAME>"
             "<KANJYOKAMOKU_ZANDAKA>-1500</KANJYOKAMOKU_ZANDAKA>"
             "<HOJYOKAMOKU "
             "Count=\"1\"><HOJYOKAMOKU_CODE>10</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>仕入先甲</"
             "HOJYOKAMOKU_NAME>"
             "<HOJYOKAMOKU_ZANDAKA>-1500</HOJYOKAMOKU_ZANDAKA></HOJYOKAMOKU></KANJYOKAMOKU>"
             "<KANJYOKAMOKU "
             "Count=\"4\"><KANJYOKAMOKU_CODE>411</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>未払金</"
             "KANJYOKAMOKU_NAME>"
             "<KANJYOKAMOKU_ZANDAKA/></KANJYOKAMOKU>"
             "</DATA></REPORT>\n")
      .arg(functionId);
}

// The ampersand in the client name puts the double escaping to the test in BASIC as well. Equal
// end and last slots ask for the whole year including its closing periods.
void fillRun(TUtiwakesyoDataExport& job, const QString& file) {
  job.clientName = QStringLiteral("株式会社A&B商事");
  job.fiscalYearStart = TDate::fromYmd(2024, 4, 1);
  job.fiscalYearEnd = TDate::fromYmd(2025, 3, 31);
  job.startSlot = 0;
  job.endSlot = 15;
  job.lastSlot = 15;
  job.targetFile = file;
}

TEST_F(ExportJobTest, InteractiveRunWritesTheWholeFileAndRemembersClientAndFile) {
  // The fixture itself must not have created the settings file, or the empty values expected below
  // would prove nothing.
  ASSERT_FALSE(fs::exists(kaldeoIni()));
  source.accounts = sampleAccounts();
  {
    // The job lives in its own block because its destructor saves the settings; the ini file is
    // read after the block has ended.
    auto job = makeJob();
    EXPECT_EQ(job->clientName, QString());  // nothing remembered yet
    EXPECT_EQ(job->targetFile, QString());
    // Host id 0 is turned into function id 1, and that is the number written to FUNCTIONID.
    EXPECT_EQ(job->functionId, 1);
    // The caption contains the product name found in the registry, so it also shows that the
    // lookup has already run in the constructor.
    EXPECT_EQ(job->caption,
              QStringLiteral("内訳概況書のカルデオ from 財務応援 Ver10 Pro（内訳書）"));
    // The name is the last part of the program path in capitals.
    EXPECT_EQ(job->programFileName, QStringLiteral("KALDEO-UTIWAKE"));
    // The constructor creates the settings folder, long before anything is saved.
    EXPECT_TRUE(fs::is_directory(places.dataDir / "ini"));
    fillRun(*job, out());
    job->WriteIntermediateFile();
  }
  // Compares the whole file byte by byte, including the encoding and the final line end.
  EXPECT_EQ(readFile(dir / "out.xml"), sj(expectedFile(1)));
  EXPECT_TRUE(prompt.shown.empty());
  const IniFile ini(kaldeoIni());
  EXPECT_EQ(ini.readString(QStringLiteral("UTIWAKESYO"), QStringLiteral("KOMONSAKI")),
            QStringLiteral("株式会社A&B商事"));
  EXPECT_EQ(ini.readString(QStringLiteral("UTIWAKESYO"), QStringLiteral("EXPORTFILE")), out());
  // Checks that the DATA entry exists and leaves its content open.
  EXPECT_TRUE(ini.valueExists(QStringLiteral("UTIWAKESYO"), QStringLiteral("DATA")));
  // The next start reads them back.
  auto next = makeJob();
  // A second job on the same places reads what the first one left, so saving and loading are
  // checked against each other.
  EXPECT_EQ(next->clientName, QStringLiteral("株式会社A&B商事"));
  EXPECT_EQ(next->targetFile, out());
}

TEST_F(ExportJobTest, HostWithFunctionId7KeepsItsFileAndNeverTouchesExportFile) {
  // The folder is made by hand because the ini file has to exist before the first job is
  // constructed.
  fs::create_directories(places.dataDir / "ini");
  // DATA holds bytes the ini keeps as they are.
  writeFile(kaldeoIni(),
            "[OTHER]\r\nX=1\r\n[UTIWAKESYO]\r\nDATA=\x82\xa0 raw\xff\r\n" +
                sj(QStringLiteral("KOMONSAKI=前回の会社\r\nEXPORTFILE=/old/file.xml\r\n")));
  source.accounts = sampleAccounts();
  {
    auto job = makeJob(7, out("host.xml"));
    EXPECT_EQ(job->functionId, 7);
    // With id 7 the file given by the host is used, although the ini holds another path under
    // EXPORTFILE.
    EXPECT_EQ(job->targetFile, out("host.xml"));
    EXPECT_EQ(job->clientName, QStringLiteral("前回の会社"));
    // The argument refers to the very field that is assigned, so the target file keeps its value.
    fillRun(*job, job->targetFile);
    job->WriteIntermediateFile();
  }
  EXPECT_EQ(readFile(dir / "host.xml"), sj(expectedFile(7)));
  const IniFile ini(kaldeoIni());
  // The old path must still be there after the save: a file chosen by the host is not remembered
  // for interactive starts.
  EXPECT_EQ(ini.readString(QStringLiteral("UTIWAKESYO"), QStringLiteral("EXPORTFILE")),
            QStringLiteral("/old/file.xml"));
  // The client name, unlike the file, is saved for a host run too.
  EXPECT_EQ(ini.readString(QStringLiteral("UTIWAKESYO"), QStringLiteral("KOMONSAKI")),
            QStringLiteral("株式会社A&B商事"));
  // Read as raw bytes, since decoding to text could hide a change in the byte ff.
  EXPECT_EQ(ini.readRaw(QStringLiteral("UTIWAKESYO"), QStringLiteral("DATA")),
            std::string("\x82\xa0 raw\xff"));
  // Saving must carry over sections that do not belong to the job.
  EXPECT_EQ(ini.readString(QStringLiteral("OTHER"), QStringLiteral("X")), QStringLiteral("1"));
}

TEST_F(ExportJobTest, HostWithFunctionId0ReadsAndWritesExportFileLikeAnInteractiveStart) {
  {
    // A file name passed together with id 0 is ignored. The id alone decides, and the path comes
    // from EXPORTFILE.
    auto job = makeJob(0, out("host.xml"));
    EXPECT_EQ(job->functionId, 1);
    EXPECT_EQ(job->targetFile, QString());  // EXPORTFILE missing: empty, not the host's file
    // No export is run here. The end of the block is enough to store the path.
    job->targetFile = out("chosen.xml");
  }
  fs::create_directories(places.dataDir / "ini");
  EXPECT_EQ(
      IniFile(kaldeoIni()).readString(QStringLiteral("UTIWAKESYO"), QStringLiteral("EXPORTFILE")),
      out("chosen.xml"));
  // Now EXPORTFILE is present and wins over the host's file again.
  auto job = makeJob(0, out("host.xml"));
  EXPECT_EQ(job->targetFile, out("chosen.xml"));
}

TEST_F(ExportJobTest, ExportFileWrittenOnWindowsIsReadWithSlashes) {
  fs::create_directories(places.dataDir / "ini");
  writeFile(kaldeoIni(), "[UTIWAKESYO]\r\nEXPORTFILE=C:\\data\\out.xml\r\n");
  // Backslashes become slashes on reading, so a path saved on Windows can be used as a path here.
  EXPECT_EQ(makeJob()->targetFile, QStringLiteral("C:/data/out.xml"));
}

TEST_F(ExportJobTest, SettingsThatCannotBeWrittenAreReportedNotThrownFromTheDestructor) {
  fs::create_directories(places.dataDir);
  // A plain file takes the place of the ini folder, so neither the folder nor Kaldeo.ini can be
  // created.
  writeFile(places.dataDir / "ini", "a file where the folder should be");
  {
    // The constructor has to get past the missing folder without throwing; the trouble shows up at
    // the save.
    auto job = makeJob();
    job->clientName = QStringLiteral("会社");
    // A direct call hands the error to its caller. The destructor may not do that, because an
    // exception leaving a destructor ends the process by default, so it shows a message instead.
    EXPECT_THROW(job->SaveSettings(), std::exception);
  }  // no exception escapes here
  // One message in total: the direct save above threw and added none. ASSERT also protects the
  // reads of shown[0] below.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.startsWith(
      QStringLiteral("設定ファイル(Kaldeo.ini)を保存できませんでした。")));
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
}

// ---- failures of a run: no file, an older file kept ----

struct FailCase {
  const char* what;
  // Spoils one thing in a run that is otherwise ready to succeed, either in the job or in the
  // source.
  std::function<void(TUtiwakesyoDataExport&, FixedSource&)> arrange;
  int code;  // EDataExportError code; 0: EXmlSaveError
  // Must match exactly for EDataExportError. For EXmlSaveError it need only be contained in the
  // message, and detail is not compared.
  const char* message;
  const char* detail;
};

// The hook is set through a free function and would stay on after the test, so the destructor
// replaces it with an empty one even when the test has failed.
class RunFailureTest : public ExportJobTest, public ::testing::WithParamInterface<FailCase> {
 protected:
  ~RunFailureTest() override { SetReadBackTamperHook({}); }
};

// Alters the saved bytes between writing and reading back, as a faulty disk, file system or
// encoder would.
std::function<void(TUtiwakesyoDataExport&, FixedSource&)> tamper(const QString& from,
                                                                 const QString& to) {
  // Does not alter anything yet; it installs a hook that runs later, inside WriteIntermediateFile.
  // Both strings are captured by value because the hook outlives this call.
  return [from, to](auto&, auto&) {
    SetReadBackTamperHook([from, to](const fs::path& written) {
      std::string bytes = readFile(written);
      const std::string a = sj(from), b = sj(to);
      const std::size_t at = bytes.find(a);
      // If the text is not in the file, the case has to fail here instead of going on with nothing
      // altered. Only the first match is replaced.
      ASSERT_NE(at, std::string::npos) << from.toStdString();
      bytes.replace(at, a.size(), b);
      writeFile(written, bytes);
    });
  };
}

TEST_P(RunFailureTest, LeavesNoFileAndKeepsTheOlderOne) {
  const FailCase& c = GetParam();
  // A previous intermediate file: the only kind of existing file a run may replace.
  const std::string older =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT>older</REPORT>\n";
  writeFile(dir / "out.xml", older);
  // The accounts are set before arrange runs, so a case can change a single entry of a valid list.
  source.accounts = sampleAccounts();
  auto job = makeJob();
  fillRun(*job, out());
  // Comes after fillRun, which would otherwise overwrite the client name or target file set by the
  // case.
  c.arrange(*job, source);
  try {
    job->WriteIntermediateFile();
    FAIL() << c.what;
  } catch (const EDataExportError& e) {
    // An EDataExportError in a case marked 0 fails here, since its code is compared with 0. The
    // handler below catches the reverse mix-up.
    EXPECT_EQ(e.code(), c.code) << c.what;
    EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    EXPECT_EQ(e.detail(), QString::fromUtf8(c.detail));
  } catch (const EXmlSaveError& e) {
    EXPECT_EQ(c.code, 0) << c.what << ": " << e.what();
    EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.what();
  }
  // The run must not touch the older file before the new one has passed the read-back, so its
  // bytes are still the same.
  EXPECT_EQ(readFile(dir / "out.xml"), older);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted. Two entries mean
  // that no temporary file was left beside the target; appdata is the job's settings folder.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"appdata", "out.xml"}));
}

// The tamper rows check the comparison after writing. A correct file holds B&amp;amp;C, which one
// XML decoding turns into B&amp;C and a second step into B&C. With B&amp;C in the file, the first
// decoding already gives a bare ampersand, and that is reported although the final names look
// alike. A throwing source and a missing one end in the same code 1.
INSTANTIATE_TEST_SUITE_P(
    Table, RunFailureTest,
    ::testing::Values(
        FailCase{
            "account name of blanks only",
            [](auto&, FixedSource& s) { s.accounts[1].KNAME = sj(QStringLiteral(" 　\t　 ")); }, 2,
            "空の科目名が設定されています。", "科目ｺｰﾄﾞ:135"},
        FailCase{"empty sub-account name",
                 [](auto&, FixedSource& s) { s.accounts[1].HOJO[1].HNAME.clear(); }, 3,
                 "空の補助名が設定されています。", "科目ｺｰﾄﾞ:135-2"},
        FailCase{"aggregation failed", [](auto&, FixedSource& s) { s.fail = true; }, 1,
                 "科目の集計処理に失敗しました。", ""},
        FailCase{"no data source",
                 [](TUtiwakesyoDataExport& j, auto&) { j.setDataSource(nullptr); }, 1,
                 "科目の集計処理に失敗しました。", ""},
        FailCase{"unknown business prefix",
                 [](TUtiwakesyoDataExport& j, auto&) { j.businessPrefix = "XX99"; }, 256,
                 "業務Prefixが条件に加えられていません。", "SetBasicNode(BASICﾉｰﾄﾞを作成)"},
        FailCase{"client name without a CP932 form",
                 [](TUtiwakesyoDataExport& j, auto&) { j.clientName = QStringLiteral("Café"); }, 0,
                 "Café", ""},
        FailCase{"sub-accounts on an entry without account code",
                 [](auto&, FixedSource& s) {
                   // Entry 2 has no account code and is normally skipped. A sub-account below it
                   // would vanish from the file unnoticed, so the run stops instead.
                   s.accounts[2].HOJO.push_back(sub("9", QStringLiteral("x"), 1));
                 },
                 0, "科目コードのない集計行に補助科目があります", ""},
        FailCase{"account name bytes that are not CP932",
                 [](auto&, FixedSource& s) { s.accounts[0].KNAME = "\x85\x40"; }, 0,
                 "科目ｺｰﾄﾞ:101の科目名", ""},
        FailCase{"a name altered after writing",
                 tamper(QStringLiteral("仕入先甲"), QStringLiteral("仕入先乙")), 0,
                 "科目ｺｰﾄﾞ:311-10（1件目の補助）の補助名が違います（書き込んだ値「仕入先甲」、"
                 "読み戻した値「仕入先乙」）",
                 ""},
        FailCase{"a balance altered after writing",
                 tamper(QStringLiteral(">250000<"), QStringLiteral(">250001<")), 0,
                 "2件目の科目（科目ｺｰﾄﾞ:135）の残高が違います（書き込んだ値「250000」、"
                 "読み戻した値「250001」）",
                 ""},
        FailCase{"an escaped ampersand decoded once too often",
                 tamper(QStringLiteral("B&amp;amp;C"), QStringLiteral("B&amp;C")), 0,
                 "補助名が違います（書き込んだ値「B&C」、読み戻した値「B&"
                 "C（エスケープされていない文字を含む）」）",
                 ""},
        FailCase{"an account lost after writing",
                 tamper(QStringLiteral("<KANJYOKAMOKU Count=\"4\"><KANJYOKAMOKU_CODE>411</"
                                       "KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>未払金</"
                                       "KANJYOKAMOKU_NAME><KANJYOKAMOKU_ZANDAKA/></KANJYOKAMOKU>"),
                        QString()),
                 0, "科目の件数が違います（書き込んだ件数 4、読み戻した件数 3）", ""},
        FailCase{"a cut-off file", tamper(QStringLiteral("</DATA></REPORT>"), QString()), 0,
                 "XMLとして読み取れません", ""},
        FailCase{"missing target folder",
                 [](TUtiwakesyoDataExport& j, auto&) {
                   // Appended to the path of out.xml, this leads to a folder beside it that does
                   // not exist. The job has to refuse it rather than create the folder.
                   j.targetFile += QStringLiteral("/../nofolder/x.xml");
                 },
                 0, "保存先フォルダが見つかりません", ""}));

// ---- BASIC for every business prefix of the family ----

struct BasicCase {
  // The prefix and the function id together decide which elements follow the client name.
  const char* prefix;
  int functionId;
  // May be empty; the test checks that before calling, because calling an empty std::function
  // throws.
  std::function<void(TUtiwakesyoDataExport&)> arrange;
  // {Y} marks where the two fiscal year elements go, because their position differs: ST14 with ids
  // 1 and 3 puts another element before them.
  const char* afterKomonsaki;  // the elements after KOMONSAKINAME
};

class BasicBlockTest : public ExportJobTest, public ::testing::WithParamInterface<BasicCase> {};

TEST_P(BasicBlockTest, ElementsAfterTheClientName) {
  const BasicCase& c = GetParam();
  auto job = makeJob();
  job->businessPrefix = QString::fromLatin1(c.prefix);
  job->functionId = c.functionId;
  job->clientName = QStringLiteral("K");
  job->fiscalYearStart = TDate::fromYmd(2024, 1, 1);
  job->fiscalYearEnd = TDate::fromYmd(2024, 12, 31);
  // Runs last so that a case can override the values set above.
  if (c.arrange) c.arrange(*job);
  TXmlSaveDoc doc;
  // SetBasicNode is called on its own here, so the test supplies the root element that BASIC goes
  // under.
  doc.CreateRoot(QStringLiteral("REPORT"));
  job->SetBasicNode(doc);
  const QByteArray years =
      "<JIGYOUNENDOFROM>20240101</JIGYOUNENDOFROM><JIGYOUNENDOTO>20241231</JIGYOUNENDOTO>";
  QByteArray expected = QByteArray(c.afterKomonsaki).replace("{Y}", years);
  EXPECT_EQ(doc.toBytes(),
            "<?xml version=\"1.0\" "
            "encoding=\"Shift_JIS\"?>\n<REPORT><BASIC><KOMONSAKINAME>K</KOMONSAKINAME>" +
                expected + "</BASIC></REPORT>\n")
      << c.prefix;
}

// Written without blanks or line breaks because the output is compared byte by byte.
const char kPattern[] =
    "<PATTERN><BS><CA><Doubtful>A2</Doubtful></CA><PPE><DepImp>B6</DepImp></PPE>"
    "<IOA><Doubtful>C2</Doubtful><DepImp>D6</DepImp></IOA></BS>"
    "<PL><Sales>E3</Sales><Cos>F1</Cos><Sga>G1</Sga></PL></PATTERN>";

std::vector<BasicCase> basicCases() {
  std::vector<BasicCase> v;
  // These six prefixes add nothing beyond the fiscal year.
  for (const char* p : {"HJ13", "HJ16", "HJ18", "HJ19", "UG13", "UG16"})
    v.push_back({p, 1, nullptr, "{Y}"});
  // Static because a case stores a bare pointer: c_str() must still be valid when the tests run,
  // long after this function has returned.
  static const std::string pattern = std::string("{Y}") + kPattern;
  v.push_back({"HJ21", 1, nullptr, pattern.c_str()});
  v.push_back({"RC25", 1, nullptr, pattern.c_str()});
  // The values for a job whose tax fields were left alone. SY26 below differs in
  // KEIKASHOCHIKAZEISHISAN, with 1 instead of 2.
  v.push_back({"SY13", 1, nullptr,
               "{Y}<HOUJINKOJINKUBUN>1</HOUJINKOJINKUBUN><KAZEIKUBUN>1</KAZEIKUBUN>"
               "<KEIKASHOCHIKAZEISHISAN>2</KEIKASHOCHIKAZEISHISAN><URIAGEZEIGAKUKEISAN>1</"
               "URIAGEZEIGAKUKEISAN>"
               "<SHIIREZEIGAKUKEISAN>1</SHIIREZEIGAKUKEISAN>"});
  // dataType 2 gives HOUJINKOJINKUBUN 2 and simplified taxation gives KAZEIKUBUN 2.
  // SHIIREZEIGAKUKEISAN is then written as an empty element and not left out, even though
  // piledUpTax is set.
  v.push_back({"SY26", 1,
               [](TUtiwakesyoDataExport& j) {
                 j.dataType = 2;
                 j.simplifiedTaxation = 1;
                 j.piledUpTax = 1;
               },
               "{Y}<HOUJINKOJINKUBUN>2</HOUJINKOJINKUBUN><KAZEIKUBUN>2</KAZEIKUBUN>"
               "<KEIKASHOCHIKAZEISHISAN>1</KEIKASHOCHIKAZEISHISAN><URIAGEZEIGAKUKEISAN>2</"
               "URIAGEZEIGAKUKEISAN>"
               "<SHIIREZEIGAKUKEISAN/>"});
  // The same piledUpTax without simplified taxation: now both the sales and the purchase element
  // carry 2.
  v.push_back({"SY26", 1, [](TUtiwakesyoDataExport& j) { j.piledUpTax = 1; },
               "{Y}<HOUJINKOJINKUBUN>1</HOUJINKOJINKUBUN><KAZEIKUBUN>1</KAZEIKUBUN>"
               "<KEIKASHOCHIKAZEISHISAN>1</KEIKASHOCHIKAZEISHISAN><URIAGEZEIGAKUKEISAN>2</"
               "URIAGEZEIGAKUKEISAN>"
               "<SHIIREZEIGAKUKEISAN>2</SHIIREZEIGAKUKEISAN>"});
  // For ST14 the function id picks the layout. Ids 1 and 3 write AOSIROKUBUN and the income kind,
  // ids 2 and 4 the rounding element.
  v.push_back({"ST14", 1, [](TUtiwakesyoDataExport& j) { j.incomeKind = 3; },
               "<AOSIROKUBUN>1</AOSIROKUBUN>{Y}<SYOTOKUSYURUI>3</SYOTOKUSYURUI>"});
  v.push_back(
      {"ST14", 3, nullptr, "<AOSIROKUBUN>1</AOSIROKUBUN>{Y}<SYOTOKUSYURUI>0</SYOTOKUSYURUI>"});
  v.push_back({"ST14", 2, nullptr, "{Y}<HASUU_SYOUKYAKU>1</HASUU_SYOUKYAKU>"});
  // The rounding number is mapped and not copied: 1 is written as 3 and 2 as 2, while 7, which has
  // no entry of its own, falls back to 1.
  v.push_back({"ST14", 4, [](TUtiwakesyoDataExport& j) { j.roundingKind = 1; },
               "{Y}<HASUU_SYOUKYAKU>3</HASUU_SYOUKYAKU>"});
  v.push_back({"ST14", 2, [](TUtiwakesyoDataExport& j) { j.roundingKind = 2; },
               "{Y}<HASUU_SYOUKYAKU>2</HASUU_SYOUKYAKU>"});
  v.push_back({"ST14", 2, [](TUtiwakesyoDataExport& j) { j.roundingKind = 7; },
               "{Y}<HASUU_SYOUKYAKU>1</HASUU_SYOUKYAKU>"});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Table, BasicBlockTest, ::testing::ValuesIn(basicCases()));

TEST_F(ExportJobTest, UnknownPrefixesFailWith256) {
  // ST14 is known, but not with ids 5 or 0. The lower-case ug13 fails because prefixes are
  // compared with regard to case.
  for (auto [prefix, fid] : std::vector<std::pair<const char*, int>>{
           {"XX01", 1}, {"ST14", 5}, {"ST14", 0}, {"ug13", 1}}) {
    auto job = makeJob();
    job->businessPrefix = QString::fromLatin1(prefix);
    job->functionId = fid;
    TXmlSaveDoc doc;
    doc.CreateRoot(QStringLiteral("REPORT"));
    try {
      job->SetBasicNode(doc);
      // ADD_FAILURE lets the loop go on to the remaining pairs, whereas FAIL would leave the test.
      ADD_FAILURE() << prefix << " " << fid;
    } catch (const EDataExportError& e) {
      EXPECT_EQ(e.code(), 256);
    }
  }
}

// ---- the balance request ----

struct RangeCase {
  // start, end and last are slots counted from 0; from and to are the periods expected in the
  // request, counted from 1.
  int start, end, last, dataType;
  int from, to, jigyou;
};

class RequestTest : public ExportJobTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RequestTest, PeriodRangeAndBusinessSelector) {
  const RangeCase& c = GetParam();
  auto job = makeJob();
  job->startSlot = c.start;
  job->endSlot = c.end;
  job->lastSlot = c.last;
  job->dataType = c.dataType;
  job->taxBasis = 1;
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("REPORT"));
  // Building the DATA block is what makes the job send its request to the source, so seen is
  // filled from here on.
  job->SetDataNode(doc);
  // Reading an empty optional is undefined, so the test ends here if the source was never asked.
  ASSERT_TRUE(source.seen.has_value());
  EXPECT_EQ(source.seen->periodFrom(), c.from);
  EXPECT_EQ(source.seen->periodTo(), c.to);
  EXPECT_EQ(source.seen->jigyou, c.jigyou);
  EXPECT_EQ(source.seen->tax, 1);
  // The source has no accounts, which must give an empty DATA element and no error.
  EXPECT_EQ(doc.toBytes(),
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT><DATA/></REPORT>\n");
}

// Normally a period is the slot plus 1: slots 4 to 7 give periods 5 to 8. When end equals last the
// range runs to 16, so 11 of 11 gives 16 but 10 of 11 gives 11. dataType 3 selects jigyou 16 and
// dataType 1 selects 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestTest,
    ::testing::Values(RangeCase{0, 11, 15, 1, 1, 12, 0}, RangeCase{0, 15, 15, 1, 1, 16, 0},
                      RangeCase{0, 11, 11, 1, 1, 16, 0},  // shortened year reaches its closing
                      RangeCase{0, 10, 11, 1, 1, 11, 0}, RangeCase{4, 7, 15, 3, 5, 8, 16}));

// ---- the product lookup in the registry file ----

TEST(ProductLookup, TheLaterOfTwoMatchingSubkeysWins) {
  // ZaimuOuen10 and zaimuouen10 Pro both match, and the second one supplies the value. The
  // spelling zaimuOUEN further down shows that letter case does not count in the search name
  // either.
  const TRegistryAccess reg = registryOf(kRegistry);
  const QString base = QStringLiteral("SOFTWARE\\Tolvane");
  EXPECT_EQ(
      LookupProductRegistryValue(reg, base, QStringLiteral("ZaimuOuen"), QStringLiteral("Product")),
      QStringLiteral("財務応援 Ver10 Pro"));
  EXPECT_EQ(
      LookupProductRegistryValue(reg, base, QStringLiteral("zaimuOUEN"), QStringLiteral("Version")),
      QStringLiteral("10.2.5"));
  // No subkey for version 10, no base key, a missing value, no registry at all: empty.
  EXPECT_EQ(
      LookupProductRegistryValue(reg, base, QStringLiteral("Kyuyo"), QStringLiteral("Version")),
      QString());
  EXPECT_EQ(LookupProductRegistryValue(reg, QStringLiteral("SOFTWARE\\Nobody"),
                                       QStringLiteral("ZaimuOuen"), QStringLiteral("Version")),
            QString());
  EXPECT_EQ(
      LookupProductRegistryValue(reg, base, QStringLiteral("ZaimuOuen"), QStringLiteral("Type")),
      QString());
  EXPECT_EQ(LookupProductRegistryValue(TRegistryAccess{}, base, QStringLiteral("ZaimuOuen"),
                                       QStringLiteral("Version")),
            QString());
}

TEST(ProductLookup, AMatchWithoutTheValueStopsTheWalk) {
  // The walk stops at the last matching subkey even when that one lacks the value.
  const TRegistryAccess reg = registryOf(
      std::string(kRegistry) +
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\ZaimuOuen10 Trial]\r\n\"Type\"=\"t\"\r\n");
  // The Trial subkey comes after Pro and matches, but it holds no Version. The result is empty and
  // not the 10.2.5 of Pro, so values of two installed products are not mixed.
  EXPECT_EQ(LookupProductRegistryValue(reg, QStringLiteral("SOFTWARE\\Tolvane"),
                                       QStringLiteral("ZaimuOuen"), QStringLiteral("Version")),
            QString());
}

TEST(KaldeoIniSections, OnePerTargetKind) {
  EXPECT_EQ(KaldeoIniSection(QStringLiteral("UG")), QStringLiteral("UTIWAKESYO"));
  EXPECT_EQ(KaldeoIniSection(QStringLiteral("UG_G")), QStringLiteral("GAIKYOUSYO"));
  EXPECT_EQ(KaldeoIniSection(QStringLiteral("RC_G")), QStringLiteral("RENKETUNOUZEI_G"));
  // An unknown kind gives an empty section name and no default section.
  EXPECT_EQ(KaldeoIniSection(QStringLiteral("XX")), QString());
}

}  // namespace

namespace {

// The places of a real start: the published AppInfo values, the common application-data
// folder and the registry file, each redirected by its environment variable.
TEST(ExportJobPlaces, FromTheEnvironmentReadsTheRegistryFileAndUsesTheCommonDataFolder) {
  TempDir dir("places");
  // The file has to be in place before the job is constructed, because the product lookup happens
  // in the constructor.
  writeFile(dir / "registry.reg", kRegistry);
  ::setenv("KALDEO_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
  ::setenv("KALDEO_COMMON_APPDATA", (dir / "common").c_str(), 1);
  TAppInfoPublished& info = environment().appInfo;
  // info refers to process-wide values, so a full copy is kept to put them back at the end.
  const TAppInfoPublished saved = info;
  info.regKey = QStringLiteral("SOFTWARE\\Tolvane");
  // Written in small letters on purpose: the key still has to find the subkeys spelled ZaimuOuen10
  // and zaimuouen10 Pro.
  info.zaimuRegKey = QStringLiteral("zaimuouen");
  info.homeDir = QStringLiteral("Tolvane/Zaimu");
  {
    // Without a places argument the job works out its folders and registry from AppInfo and the
    // two environment variables, so these must be set by now.
    TUtiwakesyoDataExport job(fs::path("/opt/kaldeo/bin/prog"), 0, {});
    EXPECT_EQ(job.productName, QStringLiteral("財務応援 Ver10 Pro"));
    EXPECT_EQ(job.productVersion, QStringLiteral("10.2.5"));
    // The slash in homeDir becomes two folder levels below the common data folder.
    EXPECT_EQ(job.settingsDir, dir / "common" / "Tolvane" / "Zaimu" / "ini");
    job.clientName = QStringLiteral("会社");
  }
  // Written by the destructor at the end of the block, so it is checked after it.
  EXPECT_TRUE(fs::exists(dir / "common" / "Tolvane" / "Zaimu" / "ini" / "Kaldeo.ini"));
  // The checks above use EXPECT, which goes on after a failure, so the values are restored even
  // then. An ASSERT would leave the test early and pass the changed settings on to later tests.
  info = saved;
  ::unsetenv("KALDEO_REGISTRY_FILE");
  ::unsetenv("KALDEO_COMMON_APPDATA");
}

}  // namespace
