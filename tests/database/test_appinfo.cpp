/*
 * Checks how the supplier's AppInfo.ini is read into a record and how that record becomes the
 * values the program works with. Tests of reading put chosen bytes into a temporary program
 * folder, call ReadAppInfo and look at its result code and the fields of TAppInfoRec.
 * PublishAppInfo comes after a successful read and derives a TAppInfoPublished from the record,
 * either in an object passed to it or in the shared environment(). formatDataInitFile, which fills
 * a number into a file name pattern, is also tried on its own.
 */
#include "database/AppInfo.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "TempDir.h"
#include "database/Environment.h"
#include "platform/Cp932.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF and invalid bytes exactly as given, and the stream is closed on return,
// so the reader finds the whole file.
void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// CP932 bytes of a UTF-8 source text, as the supplier's installer writes AppInfo.ini.
std::string sjis(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// FAX and ServerDir are left out on purpose of the reading test, which expects them empty.
// DataListCnt is 250 so that it cannot be mistaken for the fallback of 120.
const std::string kFullFile = sjis(
    "[Application]\r\n"
    "OEM=TOLVANE\r\n"
    "Since=2004-2026\r\n"
    "RegKey=SOFTWARE\\Tolvane\r\n"
    "OptionBlind=1\r\n"
    "OptionURL=https://option.example\r\n"
    "VerMajorDiff=2\r\n"
    "[Company]\r\n"
    "Name=株式会社トルヴァーネ\r\n"
    "URL=https://www.tolvane.example\r\n"
    "TEL=03-1234-5678\r\n"
    "[Zaimu]\r\n"
    "AppName=tolvanezaimu\r\n"
    "AppTitle=トルヴァーネ財務\r\n"
    "RegKey=TolvaneZaimu\r\n"
    "HomeDir=Tolvane\\Zaimu\r\n"
    "ShareDir=share\r\n"
    "DataDefFile=qzdef.fdb\r\n"
    "DataFile=qzacc.fdb\r\n"
    "DataIniFile=qzacc.ini\r\n"
    "DataInitFile=qzinit%.2d.fdb\r\n"
    "DataListCnt=250\r\n");

// Runs fn in a child process as the unprivileged user nobody when we are root (CI runs as
// root, and root reads a file of mode 000), else as ourselves. Returns fn's exit code.
int runUnprivileged(const std::function<int()>& fn) {
  // A failed expectation in the child would not reach the parent's test result, so the exit code
  // alone carries the outcome.
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      // The order matters: groups and group id go first, because after the user id is given up the
      // process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(99);
    }
    // _exit runs no destructors or exit handlers, so the child's copy of the test's TempDir does
    // not act on the folder the parent still uses.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 98 stands for a child that did not exit normally and 99 for one that could not drop its
  // rights; neither can be taken for the 0 of a pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace

TEST(AppInfo, ReadsEveryKeyOfAWellFormedFile) {
  TempDir dir("appinfo");
  writeBytes(dir / "AppInfo.ini", kFullFile);
  TAppInfoRec r;
  ASSERT_EQ(ReadAppInfo(dir.path(), r), kAppInfoRead);
  EXPECT_EQ(r.oem, "TOLVANE");
  EXPECT_EQ(r.since, "2004-2026");
  EXPECT_EQ(r.regKey, "SOFTWARE\\Tolvane");
  EXPECT_EQ(r.optionBlind, 1);
  EXPECT_EQ(r.companyName, QString::fromUtf8("株式会社トルヴァーネ"));
  EXPECT_EQ(r.tel, "03-1234-5678");
  EXPECT_EQ(r.appTitle, QString::fromUtf8("トルヴァーネ財務"));
  // The record keeps the backslash as written; it becomes a slash only on publishing.
  EXPECT_EQ(r.homeDir, "Tolvane\\Zaimu");
  EXPECT_EQ(r.dataInitFile, "qzinit%.2d.fdb");
  EXPECT_EQ(r.dataListCnt, 250);
  EXPECT_EQ(r.verMajorDiff, 2);
  EXPECT_EQ(r.fax, "");
  EXPECT_EQ(r.serverDir, "");
}

TEST(AppInfo, ResultsForMissingMalformedAndUndecodableFiles) {
  // As 131 is odd, the sequence 7, 138, 13 and so on passes through all 256 byte values every 256
  // steps. The 4096 bytes are thus the same in each run and hold every value 16 times, line ends
  // and invalid CP932 included.
  const std::string garbage = [] {
    std::string g;
    for (int i = 0; i < 4096; ++i) g += static_cast<char>((i * 131 + 7) % 256);
    return g;
  }();
  const std::string hugeLine(1024 * 1024, 'A');
  // A file without a usable OEM still gives the OEM TOLVANE with kAppInfoNoOem, while a missing or
  // undecodable one leaves it empty. An oem of nullptr skips the comparison, as for the huge
  // value.
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no AppInfo.ini
    int expected;
    const char* oem;  // expected OEM afterwards
  } cases[] = {
      {"missing", std::nullopt, kAppInfoNotFound, ""},
      {"empty file", "", kAppInfoNoOem, "TOLVANE"},
      {"no OEM key", "[Application]\r\nSince=2004\r\n[Zaimu]\r\nAppName=x\r\n", kAppInfoNoOem,
       "TOLVANE"},
      {"OEM empty", "[Application]\r\nOEM=\r\n", kAppInfoNoOem, "TOLVANE"},
      {"OEM blanks", "[Application]\r\nOEM=   \t\r\n", kAppInfoNoOem, "TOLVANE"},
      {"OEM without =", "[Application]\r\nOEM\r\nSince=2004\r\n", kAppInfoNoOem, "TOLVANE"},
      {"OEM in another section", "[Company]\r\nOEM=X\r\n", kAppInfoNoOem, "TOLVANE"},
      {"binary garbage", garbage, kAppInfoNoOem, "TOLVANE"},
      {"garbage around a valid OEM", garbage + "\r\n[Application]\r\nOEM=VelmarData\r\n" + garbage,
       kAppInfoRead, "VelmarData"},
      {"huge line before the OEM", hugeLine + "\r\n[Application]\r\nOEM=X\r\n", kAppInfoRead, "X"},
      {"huge OEM value", "[Application]\r\nOEM=" + hugeLine + "\r\n", kAppInfoRead, nullptr},
      {"LF line ends", "[Application]\nOEM=X\n[Zaimu]\nDataListCnt=7\n", kAppInfoRead, "X"},
      {"OEM not CP932", "[Application]\r\nOEM=\x81\x20\x81\r\n", kAppInfoUnreadable, ""},
      {"company name not CP932", "[Application]\r\nOEM=X\r\n[Company]\r\nName=\xff\xff\r\n",
       kAppInfoUnreadable, ""},
  };
  for (const auto& c : cases) {
    TempDir dir("appinfo");
    if (c.bytes) writeBytes(dir / "AppInfo.ini", *c.bytes);
    TAppInfoRec r;
    // Emptied beforehand, so TOLVANE afterwards must come from ReadAppInfo and not from the
    // record's initial state.
    r.oem = "";
    EXPECT_EQ(ReadAppInfo(dir.path(), r), c.expected) << c.name;
    if (c.oem) {
      EXPECT_EQ(r.oem, QString::fromUtf8(c.oem)) << c.name;
    }
  }
}

TEST(AppInfo, AFolderNamedAppInfoIniOrAMissingProgramFolder) {
  TempDir dir("appinfo");
  fs::create_directory(dir / "AppInfo.ini");
  TAppInfoRec r;
  // Something of that name exists but is no readable file, which is a different result from
  // finding nothing.
  EXPECT_EQ(ReadAppInfo(dir.path(), r), kAppInfoUnreadable);
  EXPECT_EQ(ReadAppInfo(dir / "no-such-folder", r), kAppInfoNotFound);
  EXPECT_EQ(ReadAppInfo(fs::path(), r), kAppInfoNotFound);
}

TEST(AppInfo, AFileThatCannotBeReadGivesMinus10) {
  // The child may run as another user, who has to be able to enter this folder.
  TempDir dir("appinfo", TempDir::Reach::everyone);
  writeBytes(dir / "AppInfo.ini", kFullFile);
  // The same child reads the file while it is readable, so the harness itself works.
  const int readable = runUnprivileged([&] {
    TAppInfoRec r;
    return ReadAppInfo(dir.path(), r) == kAppInfoRead ? 0 : 1;
  });
  EXPECT_EQ(readable, 0);
  fs::permissions(dir / "AppInfo.ini", fs::perms::none);
  const int code = runUnprivileged([&] {
    TAppInfoRec r;
    return ReadAppInfo(dir.path(), r) == kAppInfoUnreadable ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  // A program folder that cannot be entered: the file cannot be looked at either.
  fs::permissions(dir / "AppInfo.ini", fs::perms(0644));
  fs::create_directory(dir / "locked");
  writeBytes(dir / "locked" / "AppInfo.ini", kFullFile);
  // With no rights on the folder even the file's existence cannot be determined, and that must be
  // reported as unreadable, not as not found.
  fs::permissions(dir / "locked", fs::perms::none);
  const int lockedCode = runUnprivileged([&] {
    TAppInfoRec r;
    return ReadAppInfo(dir / "locked", r) == kAppInfoUnreadable ? 0 : 1;
  });
  EXPECT_EQ(lockedCode, 0);
  // Without these rights an ordinary user could not delete the folder's contents afterwards.
  fs::permissions(dir / "locked", fs::perms(0755));
}

TEST(AppInfo, DataListCntFallsBackTo120) {
  // A number counts only if the whole text is one: "12x" gives 120, not 12, and 99999999999 is too
  // large for an int. Blanks around it are ignored, $10 is hexadecimal 16, and -5 passes because
  // no range is applied.
  struct Case {
    const char* line;
    int expected;
  } cases[] = {
      {"", 120},
      {"DataListCnt=", 120},
      {"DataListCnt=abc", 120},
      {"DataListCnt=12x", 120},
      {"DataListCnt=99999999999", 120},
      {"DataListCnt= 300 ", 300},
      {"DataListCnt=-5", -5},
      {"DataListCnt=$10", 16},
      {"DataListCnt", 120},
  };
  for (const auto& c : cases) {
    TempDir dir("appinfo");
    writeBytes(dir / "AppInfo.ini",
               std::string("[Application]\r\nOEM=X\r\n[Zaimu]\r\n") + c.line + "\r\n");
    TAppInfoRec r;
    ASSERT_EQ(ReadAppInfo(dir.path(), r), kAppInfoRead) << c.line;
    EXPECT_EQ(r.dataListCnt, c.expected) << c.line;
  }
}

TEST(AppInfo, PublishCopiesAndDerivesTheValues) {
  TempDir dir("appinfo");
  writeBytes(dir / "AppInfo.ini", kFullFile);
  TAppInfoRec r;
  ASSERT_EQ(ReadAppInfo(dir.path(), r), kAppInfoRead);
  TAppInfoPublished p;
  p.dataListColors = TDataListColors{1, 2, 3};  // stale values must not survive
  // Publishing changes some values: the HomeDir backslash becomes a slash, and zaimuRegKey is
  // lower case although the file has TolvaneZaimu, while regKey keeps its backslash and capitals.
  PublishAppInfo(r, p);
  EXPECT_EQ(p.companyName, QString::fromUtf8("株式会社トルヴァーネ"));
  EXPECT_EQ(p.companyUrl, "https://www.tolvane.example");
  EXPECT_EQ(p.optionUrl, "https://option.example");
  EXPECT_EQ(p.appName, "tolvanezaimu");
  EXPECT_EQ(p.homeDir, "Tolvane/Zaimu");
  EXPECT_EQ(p.zaimuRegKey, "tolvanezaimu");
  EXPECT_EQ(p.regKey, "SOFTWARE\\Tolvane");
  EXPECT_EQ(p.dataFile, "qzacc.fdb");
  // The pattern qzinit%.2d.fdb is filled once for each of the five numbers, and their order here
  // is the order of the array.
  const char* inits[5] = {"qzinit11.fdb", "qzinit21.fdb", "qzinit22.fdb", "qzinit23.fdb",
                          "qzinit31.fdb"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.dataInitFiles[i], inits[i]);
  EXPECT_TRUE(p.optionBlind);
  EXPECT_EQ(p.dataListCnt, 250);
  EXPECT_EQ(p.editionFlag, 0);
  EXPECT_FALSE(p.federation);
  EXPECT_FALSE(p.dataListColors.has_value());

  // The same p is used again, so edition, federation and colours must follow the OEM in both
  // directions. An optionBlind of 2 publishes as false: it is not a plain test for non-zero.
  r.oem = "VelmarData";
  r.optionBlind = 2;
  PublishAppInfo(r, p);
  EXPECT_EQ(p.editionFlag, 1);
  EXPECT_TRUE(p.federation);
  ASSERT_TRUE(p.dataListColors.has_value());
  EXPECT_EQ(p.dataListColors->row1, 0xF2FFEEu);
  EXPECT_EQ(p.dataListColors->row2, 0xD6FFC8u);
  EXPECT_EQ(p.dataListColors->focus, 0x008000u);
  EXPECT_FALSE(p.optionBlind);

  // Without a target the values go into the shared environment().
  PublishAppInfo(r);
  EXPECT_EQ(environment().appInfo.appName, "tolvanezaimu");
}

TEST(AppInfo, DataInitFilePatternIsNeverHandedToPrintf) {
  // The first integer conversion takes the value and later ones stay as text, so "%d-%d" gives
  // "11-%d". %s and %n are copied without using up the value; printf would take the number for a
  // pointer there. Excessive widths and precisions also stay as text, and %% becomes one percent
  // sign.
  struct Case {
    const char* pattern;
    int value;
    const char* expected;
  } cases[] = {
      {"qzinit%.2d.fdb", 11, "qzinit11.fdb"},
      {"init%d", 5, "init5"},
      {"init%.3d", 5, "init005"},
      {"[%3d]", 5, "[  5]"},
      {"[%-3d]", 5, "[5  ]"},
      {"[%03d]", 5, "[005]"},
      {"%x", 31, "1f"},
      {"%X", 31, "1F"},
      {"%u", 23, "23"},
      {"100%%-%d", 21, "100%-21"},
      {"%s.fdb", 11, "%s.fdb"},
      {"%n%d", 11, "%n11"},
      {"%d-%d", 11, "11-%d"},
      {"plain.fdb", 11, "plain.fdb"},
      {"tail%", 11, "tail%"},
      {"%999999999999d", 11, "%999999999999d"},
      {"%.999d", 11, "%.999d"},
      {"", 11, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDataInitFile(QString::fromUtf8(c.pattern), c.value),
              QString::fromUtf8(c.expected))
        << c.pattern;
}
