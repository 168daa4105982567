// The XML save document: the bytes it writes, its escaping, its code page and its saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "export/ExportError.h"
#include "export/ReadBack.h"
#include "export/XmlSaveDoc.h"
#include "platform/Cp932.h"

namespace fs = std::filesystem;

namespace {

const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Files in a folder, to prove that no temporary file was left behind.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(XmlSaveDoc, DeclarationNoWhitespaceEmptyElementsAndAttribute) {
  TXmlSaveDoc doc(QStringLiteral("1.0"), QString(), QStringLiteral("Shift_JIS"));
  auto root = doc.CreateRoot(QStringLiteral("REPORT"));
  auto a = doc.AddElement(root, QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("Count"));
  doc.AddTextElement(a, QStringLiteral("T"), QStringLiteral("x"));
  doc.AddTextElement(a, QStringLiteral("E"), QString());
  doc.AddElement(nullptr, QStringLiteral("B"));  // no parent: below the document element
  EXPECT_EQ(doc.toBytes(), kDecl + "<REPORT><A Count=\"3\"><T>x</T><E/></A><B/></REPORT>\n");
}

TEST(XmlSaveDoc, StandaloneOnlyWhenGiven) {
  TXmlSaveDoc doc(QStringLiteral("1.0"), QStringLiteral("yes"), QStringLiteral("Shift_JIS"));
  doc.CreateRoot(QStringLiteral("R"));
  EXPECT_TRUE(doc.toBytes().startsWith(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\" standalone=\"yes\"?>"));
}

TEST(XmlSaveDoc, EscapeReplacesTheFiveEntitiesAmpersandFirst) {
  EXPECT_EQ(TXmlSaveDoc::Escape(QStringLiteral("A&B<C>D\"E'F")),
            QStringLiteral("A&amp;B&lt;C&gt;D&quot;E&apos;F"));
  EXPECT_EQ(TXmlSaveDoc::Escape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}

TEST(XmlSaveDoc, TextsAndAttributesAreEscapedTwice) {
  TXmlSaveDoc doc;
  auto root = doc.CreateRoot(QStringLiteral("R"));
  doc.AddTextElement(root, QStringLiteral("T"), QStringLiteral("A&B"), QStringLiteral("n"),
                     QStringLiteral("& < > \" '"));
  EXPECT_EQ(
      doc.toBytes(),
      kDecl +
          "<R><T n=\"A&amp;amp;B\">&amp;amp; &amp;lt; &amp;gt; &amp;quot; &amp;apos;</T></R>\n");
}

TEST(XmlSaveDoc, DatabaseTextsKeepTheirBytesAndTheFileParses) {
  // 表 and ソ end in 0x5C, ～ is 0x8160, ① an NEC special, ｱｲｳ half-width katakana; 髙 stored as
  // EE E0 (NEC-selected IBM extension) comes out as Windows writes it, FB FC.
  const std::string stored = "\x95\x5c\x83\x5c\x81\x60\x87\x40\xee\xe0\xb1\xb2\xb3";
  const std::string expected = "\x95\x5c\x83\x5c\x81\x60\x87\x40\xfb\xfc\xb1\xb2\xb3";
  TempDir dir("xml");
  const fs::path file = dir / "out.xml";
  {
    TXmlSaveDoc doc;
    auto root = doc.CreateRoot(QStringLiteral("REPORT"));
    doc.AddTextElement(root, QStringLiteral("NAME"), cp932::decode(stored));
    doc.Save(file);
  }
  const std::string bytes = readFile(file);
  EXPECT_EQ(bytes, kDecl.toStdString() + "<REPORT><NAME>" + expected + "</NAME></REPORT>\n");
  // The tax-form program reads "Shift_JIS" as code page 932, as Windows does; xmllint is
  // made to do the same through a gconv alias (its default SHIFT_JIS table knows neither ①
  // nor the IBM extensions).
  writeFile(dir / "gconv-modules", "alias\tSHIFT-JIS//\tCP932//\nalias\tSHIFT_JIS//\tCP932//\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("GCONV_PATH"), QString::fromStdString(dir.path().string()));
  QProcess lint;
  lint.setProcessEnvironment(env);
  lint.start(QStringLiteral("xmllint"),
             {QStringLiteral("--noout"), QString::fromStdString(file.string())});
  ASSERT_TRUE(lint.waitForFinished());
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
  // Read back once, the text is the database text.
  lint.start(QStringLiteral("xmllint"),
             {QStringLiteral("--encode"), QStringLiteral("UTF-8"), QStringLiteral("--xpath"),
              QStringLiteral("string(/REPORT/NAME)"), QString::fromStdString(file.string())});
  ASSERT_TRUE(lint.waitForFinished());
  EXPECT_EQ(QString::fromUtf8(lint.readAllStandardOutput()).trimmed(),
            QStringLiteral("表ソ～①髙ｱｲｳ"));
}

struct BadText {
  const char* utf8;
  const char* named;  // what the message shows
};

class UnencodableTest : public ::testing::TestWithParam<BadText> {};

TEST_P(UnencodableTest, RefusedWithAMessageNamingTheText) {
  TXmlSaveDoc doc;
  auto root = doc.CreateRoot(QStringLiteral("R"));
  const QString text = QString::fromUtf8(GetParam().utf8);
  try {
    doc.AddTextElement(root, QStringLiteral("T"), text);
    FAIL() << "accepted " << GetParam().utf8;
  } catch (const EXmlSaveError& e) {
    EXPECT_TRUE(e.message().contains(text)) << e.what();
    EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().named))) << e.what();
  }
  // Nothing of the refused text reached the document.
  EXPECT_EQ(doc.toBytes(), kDecl + "<R/>\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnencodableTest,
    ::testing::Values(BadText{"Caf\u00e9", "\u00e9"}, BadText{"\u682a\U0001F600", "\U0001F600"},
                      BadText{"\u00a5100", "\u00a5"},  // yen sign: no exact CP932 form
                      BadText{"a\x01z", "U+0001"}));   // not an XML character

TEST(XmlSaveDoc, AttributeValuesAndNamesAreCheckedToo) {
  TXmlSaveDoc doc;
  auto root = doc.CreateRoot(QStringLiteral("R"));
  EXPECT_THROW(
      doc.AddElement(root, QStringLiteral("A"), QStringLiteral("\u00e9"), QStringLiteral("n")),
      EXmlSaveError);
  EXPECT_THROW(doc.AddElement(root, QStringLiteral("A&B")), EXmlSaveError);
  EXPECT_THROW(doc.AddElement(root, QString()), EXmlSaveError);
  EXPECT_THROW(doc.AddTextElement(nullptr, QStringLiteral("T"), QStringLiteral("x")),
               EXmlSaveError);
  EXPECT_THROW(doc.CreateRoot(QStringLiteral("R2")), EXmlSaveError);
  EXPECT_EQ(doc.toBytes(), kDecl + "<R/>\n");
}

// Found by fuzzing: a lone surrogate reached a UTF-8 document as U+FFFD, a changed text
// written without a word. It is refused like any other character the file cannot carry.
TEST(XmlSaveDoc, LoneSurrogatesAreRefusedInEveryEncoding) {
  for (const char* encoding : {"UTF-8", "Shift_JIS"}) {
    const QChar high(0xD83D), low(0xDE00);
    for (const QString& text :
         {QStringLiteral("a") + high, low + QStringLiteral("b"), QString(low) + high}) {
      TXmlSaveDoc doc(QStringLiteral("1.0"), QString(), QString::fromLatin1(encoding));
      auto root = doc.CreateRoot(QStringLiteral("R"));
      EXPECT_THROW(doc.AddTextElement(root, QStringLiteral("T"), text), EXmlSaveError) << encoding;
      EXPECT_THROW(doc.AddElement(root, QStringLiteral("A"), text, QStringLiteral("n")),
                   EXmlSaveError)
          << encoding;
    }
  }
  // A pair is one character and passes where the encoding holds it.
  TXmlSaveDoc utf8(QStringLiteral("1.0"), QString(), QStringLiteral("UTF-8"));
  auto root = utf8.CreateRoot(QStringLiteral("R"));
  EXPECT_NO_THROW(utf8.AddTextElement(root, QStringLiteral("T"), QStringLiteral("\U0001F600")));
}

TEST(XmlSaveDoc, SavingTwiceReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir("xml");
  const fs::path file = dir / "out.xml";
  for (const char* name : {"FIRST", "B"}) {
    TXmlSaveDoc doc;
    doc.CreateRoot(QString::fromLatin1(name));
    doc.Save(file);
  }
  EXPECT_EQ(readFile(file), kDecl.toStdString() + "<B/>\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.xml"});
}

TEST(XmlSaveDoc, SaveIntoAMissingFolderFailsClearly) {
  TempDir dir("xml");
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("R"));
  try {
    doc.Save(dir / "missing" / "out.xml");
    FAIL();
  } catch (const EXmlSaveError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("保存先フォルダが見つかりません"))) << e.what();
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(XmlSaveDoc, SaveOntoAFolderOfTheSameNameFails) {
  TempDir dir("xml");
  fs::create_directory(dir / "out.xml");
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("R"));
  EXPECT_THROW(doc.Save(dir / "out.xml"), EXmlSaveError);
  EXPECT_TRUE(fs::is_directory(dir / "out.xml"));
}

// ---- failures that need another process: an unprivileged user, a file size limit ----

constexpr const char* kChildTarget = "KALDEO_EXPORT_SAVE_CHILD_TARGET";

// Run only as a child of the tests below: saves a large document to the named file and
// reports through its exit code (0 saved, 3 EXmlSaveError, 4 anything else).
TEST(SaveChild, Run) {
  const char* target = std::getenv(kChildTarget);
  if (target == nullptr) GTEST_SKIP() << "only run as a child process";
  // A program that wants a failed write rather than death from the file size limit
  // ignores SIGXFSZ, as the wizard and the command-line tool do.
  std::signal(SIGXFSZ, SIG_IGN);
  int code = 4;
  try {
    TXmlSaveDoc doc;
    auto root = doc.CreateRoot(QStringLiteral("REPORT"));
    for (int i = 0; i < 4000; ++i)
      doc.AddTextElement(root, QStringLiteral("N"), QStringLiteral("売掛金%1").arg(i));
    doc.Save(target);
    code = 0;
  } catch (const EXmlSaveError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    code = 3;
  } catch (...) {
  }
  std::fflush(stderr);
  std::_Exit(code);
}

fs::path selfExe() { return fs::read_symlink("/proc/self/exe"); }

// Runs the child with the given wrapper (program and its arguments before the executable).
int runChild(const QStringList& wrapper, const fs::path& target, QString* err) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildTarget), QString::fromStdString(target.string()));
  p.setProcessEnvironment(env);
  // The build tree may sit in a folder that the unprivileged child cannot enter: it runs a
  // copy of this program from a folder everyone can reach.
  TempDir exeDir("child", TempDir::Reach::everyone);
  const fs::path exe = exeDir / "xmlsave-child";
  fs::copy_file(selfExe(), exe);
  QStringList args = wrapper.mid(1);
  args << QString::fromStdString(exe.string()) << QStringLiteral("--gtest_filter=SaveChild.Run");
  p.start(wrapper.first(), args);
  if (!p.waitForFinished(60000)) return -1;
  *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// A folder every user can reach (the build tree may sit in a private home).
struct WorldFolder {
  WorldFolder() {
    char tmpl[] = "/tmp/kaldeo-export-XXXXXX";
    path = mkdtemp(tmpl);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  ~WorldFolder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(XmlSaveDoc, SaveIntoAReadOnlyFolderAsAnUnprivilegedUserKeepsTheOlderFile) {
  WorldFolder dir;
  const fs::path file = dir.path / "out.xml";
  writeFile(file, "older file");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read |
                            fs::perms::others_write);  // the file itself is writable
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  QStringList wrapper;
  if (geteuid() == 0) {
    wrapper << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534")
            << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups");
  } else {
    wrapper << QStringLiteral("env");  // already unprivileged
  }
  QString err;
  EXPECT_EQ(runChild(wrapper, file, &err), 3) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("中間ファイルを作成できません"))) << err.toStdString();
  EXPECT_EQ(readFile(file), "older file");
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.xml"});
}

TEST(XmlSaveDoc, SaveOntoAFullDiskKeepsTheOlderFileAndLeavesNoPartialFile) {
  WorldFolder dir;
  const fs::path file = dir.path / "out.xml";
  writeFile(file, "older file");
  // The limit on the size of files the child may write stands in for a full disk: the
  // document (about 80 KB) does not fit into 8 KB.
  QString err;
  EXPECT_EQ(runChild({QStringLiteral("prlimit"), QStringLiteral("--fsize=8192")}, file, &err), 3)
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("書き込みに失敗しました"))) << err.toStdString();
  EXPECT_EQ(readFile(file), "older file");
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.xml"});
  // And without the limit the same child saves the file.
  EXPECT_EQ(runChild({QStringLiteral("env")}, file, &err), 0) << err.toStdString();
  EXPECT_GT(fs::file_size(file), 8192u);
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.xml"});
}

}  // namespace

namespace {

TEST(XmlSaveDoc, TheCp932TableIsUsedAgainAfterTheParserWasCleanedUp) {
  xmlCleanupParser();  // drops every encoding alias
  TXmlSaveDoc doc;
  doc.AddTextElement(doc.CreateRoot(QStringLiteral("R")), QStringLiteral("T"),
                     QStringLiteral("①～"));
  EXPECT_EQ(doc.toBytes(), kDecl + "<R><T>\x87\x40\x81\x60</T></R>\n");
}

}  // namespace

// ---- the read-back comparison on its own ----

namespace {

QByteArray fileOf(const QString& client, const QString& name, const QString& zandaka) {
  TXmlSaveDoc doc;
  TXmlSaveDoc::Node root = doc.CreateRoot(QStringLiteral("REPORT"));
  TXmlSaveDoc::Node basic = doc.AddElement(root, QStringLiteral("BASIC"));
  doc.AddTextElement(basic, QStringLiteral("KOMONSAKINAME"), client);
  TXmlSaveDoc::Node data = doc.AddElement(root, QStringLiteral("DATA"));
  TXmlSaveDoc::Node a = doc.AddElement(data, QStringLiteral("KANJYOKAMOKU"), QStringLiteral("1"),
                                       QStringLiteral("Count"));
  doc.AddTextElement(a, QStringLiteral("KANJYOKAMOKU_CODE"), QStringLiteral("111"));
  doc.AddTextElement(a, QStringLiteral("KANJYOKAMOKU_NAME"), name);
  doc.AddTextElement(a, QStringLiteral("KANJYOKAMOKU_ZANDAKA"), zandaka);
  return doc.toBytes();
}

TWrittenContent expectedOf(const QString& client, const QString& name, const QString& zandaka) {
  return TWrittenContent{client, {TWrittenAccount{QStringLiteral("111"), name, zandaka, {}}}};
}

}  // namespace

TEST(ReadBack, TheDoubleEscapingAndCp932DuplicatesReadBackEqual) {
  const QString name = QStringLiteral("A&B<C>\"D'E &amp; ①≒");
  EXPECT_EQ(CompareWrittenFile(fileOf(name, name, QStringLiteral("-5")),
                               expectedOf(name, name, QStringLiteral("-5"))),
            QString());
  // NEC's duplicate of "≒" (87 90) is written in the JIS form (81 E0); both are one character.
  QByteArray bytes = fileOf(QStringLiteral("x"), QStringLiteral("≒"), {});
  EXPECT_TRUE(bytes.contains(QByteArray("\x81\xE0", 2)));
  EXPECT_EQ(CompareWrittenFile(bytes, expectedOf(QStringLiteral("x"),
                                                 cp932::decode(std::string("\x87\x90", 2)), {})),
            QString());
}

TEST(ReadBack, DifferencesAreNamed) {
  const QByteArray bytes =
      fileOf(QStringLiteral("甲社"), QStringLiteral("現金"), QStringLiteral("10"));
  EXPECT_TRUE(CompareWrittenFile(bytes, expectedOf(QStringLiteral("乙社"), QStringLiteral("現金"),
                                                   QStringLiteral("10")))
                  .contains(QStringLiteral("顧問先名")));
  EXPECT_TRUE(
      CompareWrittenFile(
          bytes, expectedOf(QStringLiteral("甲社"), QStringLiteral("現金"), QStringLiteral("11")))
          .contains(QStringLiteral("残高が違います（書き込んだ値「11」、読み戻した値「10」）")));
  // A file the codec cannot read (a lone lead byte) is a difference, not a crash.
  EXPECT_TRUE(CompareWrittenFile(bytes + QByteArray("\x81", 1), expectedOf({}, {}, {}))
                  .contains(QStringLiteral("Shift_JIS")));
}

TEST(ReadBack, UnescapeOnceAcceptsOnlyTheBuildersEscaping) {
  EXPECT_EQ(UnescapeOnce(QStringLiteral("A&amp;lt;B&lt;&gt;&quot;&apos;")),
            std::optional<QString>(QStringLiteral("A&lt;B<>\"'")));
  for (const char* bad : {"A&B", "A<B", "x\"", "'", "&amp", "&#38;"})
    EXPECT_EQ(UnescapeOnce(QString::fromUtf8(bad)), std::nullopt) << bad;
}
