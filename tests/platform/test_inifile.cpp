#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Cp932.h"

namespace {

std::string sj(const QString& s) { return cp932::encode(s); }

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// the same here.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are readable by the next line of a test.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file as the product family writes it, with the awkward corners: mixed line ends,
// comments, a key-only line, lines before any section, a duplicate section and key, names
// whose double-byte characters end in '[', ']', '\' or an ASCII letter.
std::string sampleFile() {
  return "orphan=before any section\r\n"
         "[Application]\r\n"
         "; comment=not a key\r\n"
         "Path = C:\\Kaldeo\\Data  \r\n"
         "KEYONLY\r\n"
         "Count=42\n"
         "count=99\r\n"
         "Quoted=\"  padded  \"\r\n"
         "Empty=\r\n"
         "\r\n"
         "[" +
         sj(QStringLiteral("ゾ")) + "]\r\n" + sj(QStringLiteral("ア")) + "=first\r\n" +
         sj(QStringLiteral("ヂ")) + "=second\r\n" + sj(QStringLiteral("表")) + "=" +
         sj(QStringLiteral("ソフト表")) + "\r\n" +
         "[application]\r\n"
         "Late=hidden by the first section\r\n"
         "[Other]\r\n"
         "x=1\r\n";
}

TEST(IniFile, ReadsLikeWindows) {
  IniFile ini;
  ini.loadBytes(sampleFile());
  struct Case {
    QString section, key, expected;
  };
  const std::vector<Case> cases = {
      {"APPLICATION", "path", "C:\\Kaldeo\\Data"},  // names fold ASCII case, values are trimmed
      {"Application", "Count", "42"},               // the first of duplicate keys wins
      {"Application", "Quoted", "  padded  "},      // one pair of quotes is removed
      {"Application", "Empty", ""},
      {"Application", "KEYONLY", "default"},  // a line without '=' holds no value
      {"Application", "; comment", "default"},
      {"Application", "Late", "default"},  // a duplicate section is not read
      {"Application", "missing", "default"},
      {"Missing", "x", "default"},
      {QStringLiteral("ゾ"), QStringLiteral("ア"), "first"},   // 83 5D: ']' as a trail byte
      {QStringLiteral("ゾ"), QStringLiteral("ヂ"), "second"},  // 83 41 and 83 61 stay apart
      {QStringLiteral("ゾ"), QStringLiteral("表"), QStringLiteral("ソフト表")},
      {"Other", "X", "1"},
      {"", "orphan", "default"},
  };
  // Every lookup passes "default", so a case expecting that word shows that the key was not found,
  // while an empty result shows a key that exists with an empty value.
  for (const auto& c : cases) {
    EXPECT_EQ(ini.readString(c.section, c.key, "default"), c.expected)
        << c.section.toStdString() << "/" << c.key.toStdString();
  }
  // A repeated section is listed once, with the spelling of its first header: "[application]" adds
  // nothing after "[Application]".
  EXPECT_EQ(ini.readSections(), (QStringList{"Application", QStringLiteral("ゾ"), "Other"}));
  // Only lines that hold a value are listed. The comment, KEYONLY and the second "count" are left
  // out, and so is "Late", which stands under the repeated header.
  EXPECT_EQ(ini.readSection("application"), (QStringList{"Path", "Count", "Quoted", "Empty"}));
  EXPECT_EQ(ini.readSectionValues(QStringLiteral("ゾ")),
            (QStringList{QStringLiteral("ア=first"), QStringLiteral("ヂ=second"),
                         QStringLiteral("表=ソフト表")}));
  EXPECT_TRUE(ini.sectionExists("other"));
  EXPECT_TRUE(ini.valueExists("other", "x"));
  EXPECT_FALSE(ini.valueExists("other", "y"));
  EXPECT_FALSE(ini.sectionExists("Nothing"));
}

TEST(IniFile, ReadIntegerFallsBackToTheDefaultOnGarbage) {
  IniFile ini;
  // Both "$" and "0x" introduce hexadecimal, so $FF is 255 and 0x10 is 16. The value of g is one
  // above INT_MAX and gives the default, while h is exactly INT_MIN and still fits. Trailing text,
  // as in 12abc, spoils the whole number instead of yielding 12.
  ini.loadBytes(
      "[S]\r\na=12\r\nb=-7\r\nc=$FF\r\nd=0x10\r\ne=12abc\r\nf=\r\ng=2147483648\r\nh=-2147483648\r\n"
      "i=$FFFFFFFF\r\nj=+5\r\nk=1.5\r\nl= 8 \r\nm=-\r\nn=99999999999999999999\r\n");
  const std::vector<std::pair<const char*, int>> cases = {
      {"a", 12}, {"b", -7}, {"c", 255},     {"d", 16}, {"e", -1},
      {"f", -1}, {"g", -1}, {"h", INT_MIN}, {"i", -1}, {"j", 5},
      {"k", -1}, {"l", 8},  {"m", -1},      {"n", -1}, {"missing", -1}};
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(ini.readInteger("s", key, -1), expected) << key;
  // Any number other than zero counts as true, here 12. Text that is no number gives the caller's
  // default, which is why "e" is read with true.
  EXPECT_TRUE(ini.readBool("S", "a", false));
  EXPECT_FALSE(ini.readBool("S", "missing", false));
  EXPECT_TRUE(ini.readBool("S", "e", true));
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  // Must be declared before file, whose initializer uses it; members are initialized in the order
  // of declaration.
  TempDir dir{"ini"};
  std::filesystem::path file = dir / "Kaldeo.ini";
};

TEST_F(IniFileOnDisk, WritingChangesOnlyTheLineOfTheKey) {
  writeFile(file, sampleFile());
  IniFile ini(file);
  ini.writeString("application", "COUNT", "7");
  // Only the value of the first "Count" line changes; everything else keeps its bytes, and
  // the LF line end becomes CRLF.
  std::string expected = sampleFile();
  // The search is case-sensitive and so finds "Count=42\n", nine bytes long, and not the later
  // "count=99". The key keeps its spelling from the file although the write named it "COUNT".
  expected.replace(expected.find("Count=42\n"), 9, "Count=7\r\n");
  EXPECT_EQ(readFile(file), expected);
  // A new object has to load the file, so this cannot be answered from the memory of the first
  // one.
  EXPECT_EQ(IniFile(file).readInteger("Application", "count", 0), 7);
}

TEST_F(IniFileOnDisk, NewKeysAndSectionsAreAdded) {
  // The last line has no line end on purpose. Adding a key after it must first finish that line,
  // or the result would read "z=2n=-3".
  writeFile(file, "[A]\r\nk=1\r\n\r\n[B]\r\nz=2");
  IniFile ini(file);
  ini.writeString("a", "new", QStringLiteral("表示"));
  ini.writeString(QStringLiteral("UTIWAKESYO"), "EXPORTFILE", QStringLiteral("/home/u/出力.xml"));
  ini.writeInteger("B", "n", -3);
  ini.writeBool("B", "flag", true);
  // The new key of section A goes before the blank line that separates it from B, not after it.
  // The new section is added at the end with one blank line in front.
  const std::string expected = "[A]\r\nk=1\r\nnew=" + sj(QStringLiteral("表示")) +
                               "\r\n\r\n[B]\r\nz=2\r\nn=-3\r\nflag=1\r\n\r\n[UTIWAKESYO]\r\n"
                               "EXPORTFILE=/home/u/" +
                               sj(QStringLiteral("出力")) + ".xml\r\n";
  EXPECT_EQ(readFile(file), expected);
}

TEST_F(IniFileOnDisk, ValuesReadBackAsWritten) {
  IniFile ini(file);  // no file yet
  // Reading trims blanks and removes one pair of quotes, so values that carry these themselves
  // come back whole only if writing protects them. The characters 表 and ソ end in byte 5C, the
  // backslash, and must not be cut or escaped there.
  const QStringList values = {"",      "  lead and trail  ",          "\"quoted\"", "'single'",
                              "a=b;c", QStringLiteral("髙橋①～表ソ"), "C:\\path\\"};
  for (int i = 0; i < values.size(); ++i)
    ini.writeString("S", QStringLiteral("k%1").arg(i), values[i]);
  IniFile again(file);
  for (int i = 0; i < values.size(); ++i) {
    EXPECT_EQ(again.readString("S", QStringLiteral("k%1").arg(i), "x"), values[i]) << i;
  }
}

TEST_F(IniFileOnDisk, DeleteKeyAndEraseSection) {
  // Keys and sections both appear twice, in different case. Removing only the first k would
  // uncover K=2, and removing only [b] would uncover the later [B], so all matching ones have to
  // go.
  writeFile(file, "[A]\r\nk=1\r\nK=2\r\nkeep=3\r\n[b]\r\nx=1\r\n[C]\r\ny=1\r\n[B]\r\nx=2\r\n");
  IniFile ini(file);
  ini.deleteKey("a", "k");
  ini.eraseSection("B");
  // Deleting what does not exist is no error and leaves the file as it is.
  ini.deleteKey("none", "k");
  ini.eraseSection("none");
  EXPECT_EQ(readFile(file), "[A]\r\nkeep=3\r\n[C]\r\ny=1\r\n");
}

TEST_F(IniFileOnDisk, UnstorableNamesAndValuesAreRefusedBeforeAnyChange) {
  writeFile(file, "[A]\r\nk=1\r\n");
  IniFile ini(file);
  // Each name or value here would not survive being read back. A line break would split the line,
  // "k=v" would be read as key k, "[k" as a header and ";k" as a comment, and a key of one blank
  // trims to nothing. The emoji and é have no CP932 code, nor has U+301C in the Windows table,
  // which uses U+FF5E for that character.
  const std::vector<std::tuple<QString, QString, QString>> cases = {
      {"A", "k", QStringLiteral("line\rbreak")},
      {"A", "k", QStringLiteral("emoji 😀")},
      {"A", "k", QString(QChar(0x301C))},
      {"A", "k=v", "1"},
      {"A", "[k", "1"},
      {"A", ";k", "1"},
      {"A]", "k", "1"},
      {"", "k", "1"},
      {"A", " ", "1"},
      {QStringLiteral("é"), "k", "1"}};
  for (const auto& [s, k, v] : cases) {
    EXPECT_THROW(ini.writeString(s, k, v), IniError) << v.toStdString();
  }
  // Both the file and the object must still hold the old value, so the refusal has to come before
  // either is touched.
  EXPECT_EQ(readFile(file), "[A]\r\nk=1\r\n");
  EXPECT_EQ(ini.readString("A", "k"), "1");
}

TEST_F(IniFileOnDisk, MalformedFilesLoadAndStayIntact) {
  std::string garbage;
  // Since 131 is odd, each run of 256 steps passes through every byte value once. The 4096 bytes
  // therefore hold each value 16 times, including NUL, CR, LF and '['.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
  const std::string longLine(100000, 'x');
  // The bytes 95 and 81 open a double-byte character, but CR and '=' cannot be its second byte, so
  // they must not be swallowed. The pair 82 A0 is a valid あ in the midst of the damage.
  const std::string bad =
      "\x95\r\n[\x80\xff]\r\nkey\x81=\xA0value\r\n[S]\r\nk=\x82\xA0ok\r\nb=\x95\r\n";
  // The text with NUL bytes is given with its length of 14, because a string built from the bare
  // literal would end at the first NUL.
  const std::vector<std::string> files = {
      garbage,
      "no sections at all\nk=v\n",
      "[S]\r\nlong=" + longLine + "\r\n" + longLine + "\r\n",
      bad,
      std::string("\0\0[S]\0\r\nk\0=1\r\n", 14),
      "[unterminated\r\nk=1",
      "\xEF\xBB\xBF[S]\r\nk=1\r\n",
      "",
  };
  for (const auto& bytes : files) {
    writeFile(file, bytes);
    IniFile ini(file);
    EXPECT_FALSE(ini.loadFailed());
    EXPECT_NO_FATAL_FAILURE(ini.readString("S", "k", "d"));
    ini.writeString("New", "k", "v");
    // The old lines keep their bytes (line ends become CRLF) and the new section follows.
    const std::string saved = readFile(file);
    EXPECT_EQ(IniFile(file).readString("New", "k"), "v");
    // Line ends can only grow from LF to CRLF and a section is added, so a shorter file would mean
    // that old content was lost.
    EXPECT_GE(saved.size(), bytes.size());
  }
  writeFile(file, bad);
  IniFile ini(file);
  EXPECT_EQ(ini.readString("S", "k"), QStringLiteral("あok"));
  // The raw read returns the bytes without decoding them, so it still works where readString
  // throws.
  EXPECT_EQ(ini.readRaw("S", "b"), std::optional<std::string>("\x95"));
  EXPECT_THROW(ini.readString("S", "b"), IniError);  // never a silently replaced character
  // Listing the sections decodes every header, and the one holding 80 FF cannot be decoded.
  EXPECT_THROW(ini.readSections(), IniError);
  // Lines that cannot be decoded do not prevent a write to another line; they are carried over as
  // bytes.
  ini.writeString("S", "k", "new");
  EXPECT_EQ(readFile(file),
            "\x95\r\n[\x80\xff]\r\nkey\x81=\xA0value\r\n[S]\r\nk=new\r\nb=\x95\r\n");
  // Left in place, the UTF-8 byte order mark would stand before '[' and hide the header.
  writeFile(file, "\xEF\xBB\xBF[S]\r\nk=1\r\n");
  EXPECT_EQ(IniFile(file).readString("S", "k"), "1");
  const std::string longFile = "[S]\r\nlong=" + longLine + "\r\n";
  writeFile(file, longFile);
  EXPECT_EQ(IniFile(file).readString("S", "long").size(), 100000);
}

TEST_F(IniFileOnDisk, FailedSaveKeepsTheOldFileAndTheOldValues) {
  const std::string original = "[A]\r\nk=1\r\n";
  writeFile(file, original);
  IniFile ini(file);
  // The kernel enforces a file size limit for root too; the save then fails while writing.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. When it is ignored, the write fails with an
  // error that the save can report.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again without privileges. The original
  // file has 10 bytes and fits, while the new one would need 209.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    ini.writeString("A", "k", QString(200, QLatin1Char('v')));
  } catch (const IniError& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("保存できませんでした"), std::string::npos) << e.what();
  }
  // The limit holds for the whole process, so it is lifted before the checks below, whose output
  // may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(readFile(file), original);
  EXPECT_EQ(ini.readString("A", "k"), "1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temp left
}

TEST_F(IniFileOnDisk, SaveIntoAMissingFolderFails) {
  IniFile ini(dir / "missing" / "x.ini");
  EXPECT_THROW(ini.writeString("A", "k", "1"), IniError);
  // The value of a failed write must not stay behind in the object, which would then disagree with
  // the disk.
  EXPECT_FALSE(ini.valueExists("A", "k"));
}

TEST_F(IniFileOnDisk, AnUnreadableFileIsNeverOverwritten) {
  std::filesystem::create_directory(file);  // a folder where the file should be
  IniFile ini(file);
  EXPECT_TRUE(ini.loadFailed());
  EXPECT_EQ(ini.readString("A", "k", "d"), "d");
  EXPECT_THROW(ini.writeString("A", "k", "1"), IniError);
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(IniFileOnDisk, WithoutAutoSaveOnlySaveWrites) {
  IniFile ini(file);
  ini.setAutoSave(false);
  ini.writeString("A", "k", "1");
  EXPECT_FALSE(std::filesystem::exists(file));
  ini.save();
  // The first section of a new file gets no blank line in front of it.
  EXPECT_EQ(readFile(file), "[A]\r\nk=1\r\n");
}

// Writing what the file already holds replaces nothing; any change, or a file changed on disk
// since it was read, is written as always.
TEST_F(IniFileOnDisk, AWriteOfTheSameLinesLeavesTheFileAlone) {
  writeFile(file, "[A]\nk=1\n");  // LF: a save would make it CRLF
  const auto inode = [this] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  IniFile ini(file);
  ini.writeString("A", "k", "1");
  ini.writeInteger("A", "k", 1);
  ini.setAutoSave(false);
  ini.writeString("A", "k", "2");
  ini.writeString("A", "k", "1");  // changed back before the save
  ini.save();
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(readFile(file), "[A]\nk=1\n");

  ini.setAutoSave(true);
  ini.writeString("A", "k", "2");
  EXPECT_EQ(readFile(file), "[A]\r\nk=2\r\n");
  ini.writeString("A", "k", "2");
  // Edited by someone else in between: the same value is written over their change.
  ini.setAutoSave(false);
  ini.writeString("A", "k", "2");
  writeFile(file, "[A]\r\nk=9\r\n");
  ini.save();
  EXPECT_EQ(readFile(file), "[A]\r\nk=2\r\n");
}

}  // namespace

namespace {

// Two objects on one file (or another program editing it) must not undo each other's writes.
TEST_F(IniFileOnDisk, WritesPickUpChangesMadeByOthers) {
  writeFile(file, "[A]\r\nk=1\r\n");
  IniFile first(file);
  IniFile second(file);
  EXPECT_EQ(first.readString("A", "k"), "1");
  second.writeString("A", "other", "2");
  // This object loaded the file before "other" was added. Saving its old lines would drop that
  // key, so the write has to start from the current file.
  first.writeString("A", "k", "3");
  EXPECT_EQ(readFile(file), "[A]\r\nk=3\r\nother=2\r\n");
  writeFile(file, "[A]\r\nk=edited by hand\r\n");
  EXPECT_EQ(first.readString("A", "k"), "edited by hand");
  // Without autoSave the pending changes are kept instead.
  second.setAutoSave(false);
  second.writeString("A", "pending", "x");
  // The file no longer has section A, so a reload at the next read would lose the pending key.
  writeFile(file, "[B]\r\n");
  EXPECT_EQ(second.readString("A", "pending"), "x");
}

}  // namespace
