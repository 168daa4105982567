// Where links end, what lies at a path, and the atomic save onto it: a link is written
// through and stays a link, a special file is never replaced.
#include "platform/FileKind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"

namespace fs = std::filesystem;
using namespace fileutil;

namespace {

// A file that cannot be opened yields an empty string here, so a missing file and an empty one
// look alike; the checks below compare against non-empty bytes.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is closed at the end of the statement, so the bytes can be read back on the
// next line. An existing file is truncated; a missing parent folder is not created. Binary mode
// keeps CR LF as given.
void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sorted because directory iteration has no defined order. Links are listed under their own names,
// not those of their targets.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The first bytes of a Firebird 3 header page (page type 1, 8 KiB pages, ODS 12).
std::string databaseHeader() {
  // The zero filling leaves every byte not set below at 0. The page size at offsets 16 and 17 is
  // little-endian: 0x00 + 0x20 * 256 = 8192.
  std::string h(64, '\0');
  h[0] = 1;
  h[16] = 0x00;
  h[17] = 0x20;
  h[18] = 0x0c;
  // Offsets 18 and 19 form the little-endian value 0x800C: 12 in the low byte and the top bit set
  // by the high byte.
  h[19] = static_cast<char>(0x80);
  return h;
}

TEST(FileKind, LinksAreFollowedToWhereTheyEnd) {
  TempDir dir("links");
  // The temporary folder may itself be reached through a link. The expected paths are compared
  // with fully resolved ones, so they have to start from the canonical folder.
  const fs::path d = fs::canonical(dir.path());
  fs::create_directories(d / "a" / "b");
  writeFile(d / "a" / "b" / "file.xml", "x");
  // A relative link target counts from the folder holding the link, not from the working directory
  // of the test.
  fs::create_symlink("a/b/file.xml", d / "relative");
  fs::create_symlink(d / "a" / "b" / "file.xml", d / "absolute");
  fs::create_symlink("relative", d / "chain");
  fs::create_symlink("a/b/none.xml", d / "dangling");
  fs::create_directory_symlink(d / "a" / "b", d / "linked-folder");
  // Creating a link does not look at its target, so loop1 can point at loop2 before that exists.
  fs::create_symlink("loop2", d / "loop1");
  fs::create_symlink("loop1", d / "loop2");
  // viaLink tells whether the last component was a link. A linked parent folder is resolved in the
  // path as well but leaves it false, as the last two rows show.
  struct Case {
    fs::path in;
    fs::path out;
    bool viaLink;
  };
  const std::vector<Case> cases = {
      {d / "a" / "b" / "file.xml", d / "a" / "b" / "file.xml", false},
      {d / "relative", d / "a" / "b" / "file.xml", true},
      {d / "absolute", d / "a" / "b" / "file.xml", true},
      {d / "chain", d / "a" / "b" / "file.xml", true},
      {d / "dangling", d / "a" / "b" / "none.xml", true},
      {d / "missing.xml", d / "missing.xml", false},
      // ".." after a linked folder goes up from where the link ends, as the kernel does.
      {d / "linked-folder" / ".." / "x.xml", d / "a" / "x.xml", false},
      {d / "linked-folder" / "file.xml", d / "a" / "b" / "file.xml", false},
  };
  for (const Case& c : cases) {
    const ResolvedPath r = resolveLinks(c.in);
    EXPECT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.path, c.out) << c.in;
    EXPECT_EQ(r.viaLink, c.viaLink) << c.in;
  }
  // loop1 leads to loop2 and back, so there is no end to report; the loop flag says so instead of
  // a path.
  EXPECT_TRUE(resolveLinks(d / "loop1").loop);
}

TEST(FileKind, KindsOfWhatLiesAtAPath) {
  TempDir dir("kinds");
  const fs::path d = dir.path();
  writeFile(d / "empty", "");
  writeFile(d / "xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT/>");
  writeFile(d / "bom-xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><R/>");
  // Starts with the five characters of an XML declaration, but a letter follows where white space
  // is needed, so it counts as an ordinary file.
  writeFile(d / "xmlish", "<?xmlfoo");
  // The length has to be given, since a plain literal would end at the first NUL. 24 is the 21
  // characters of the declaration, the two NULs written out and the terminator of the literal.
  writeFile(d / "xml-with-nul", std::string("<?xml version=\"1.0\"?>\0\0", 24));
  writeFile(d / "db", databaseHeader() + std::string(8192, 'x'));
  writeFile(d / "text", "[DATASTS]\r\nSTATUS=0\r\n");
  fs::create_directory(d / "folder");
  // Opening a fifo for reading blocks until a writer comes, and none does here, so its kind has to
  // be found without a plain blocking open.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  fs::create_symlink("xml", d / "link");
  // A path below a regular file counts as missing, not as an error. A link has the kind of the
  // file it leads to.
  const std::vector<std::pair<fs::path, FileKind>> cases = {
      {d / "none", FileKind::Missing},
      {d / "text" / "below", FileKind::Missing},
      {d / "empty", FileKind::EmptyFile},
      {d / "xml", FileKind::XmlFile},
      {d / "bom-xml", FileKind::XmlFile},
      {d / "xmlish", FileKind::OtherFile},
      {d / "xml-with-nul", FileKind::OtherFile},
      {d / "db", FileKind::DatabaseFile},
      {d / "text", FileKind::OtherFile},
      {d / "folder", FileKind::Directory},
      {d / "fifo", FileKind::Fifo},
      {d / "link", FileKind::XmlFile},
      {"/dev/null", FileKind::Device},
  };
  for (const auto& [p, kind] : cases) EXPECT_EQ(fileKindOf(p), kind) << p;
  // 19 bytes end at offset 18, so the second byte of the version field is cut off and the header
  // cannot be recognised.
  EXPECT_FALSE(looksLikeDatabaseHeader(databaseHeader().substr(0, 19)));
}

TEST(AtomicWrite, ALinkIsWrittenThroughAndStaysALink) {
  TempDir dir("atomic-link");
  const fs::path d = dir.path();
  fs::create_directories(d / "real");
  fs::create_directories(d / "links");
  writeFile(d / "real" / "file.xml", "old");
  // A mode unlike the usual 0644 of a new file, so a save that loses the permissions of the
  // replaced file shows up below.
  fs::permissions(d / "real" / "file.xml", fs::perms(0640));
  fs::create_symlink("../real/file.xml", d / "links" / "to-file.xml");
  fs::create_symlink("../real/new.xml", d / "links" / "to-new.xml");

  ASSERT_TRUE(writeFileAtomically(d / "links" / "to-file.xml", "new").ok());
  EXPECT_TRUE(fs::is_symlink(d / "links" / "to-file.xml"));
  // Compares the text of the link, so a link made anew with an absolute target would fail as well.
  EXPECT_EQ(fs::read_symlink(d / "links" / "to-file.xml"), "../real/file.xml");
  EXPECT_EQ(readFile(d / "real" / "file.xml"), "new");
  EXPECT_EQ(fs::status(d / "real" / "file.xml").permissions(), fs::perms(0640));

  // This link dangles: the save has to create the file where the link points, not replace the
  // link.
  ASSERT_TRUE(writeFileAtomically(d / "links" / "to-new.xml", "made").ok());
  EXPECT_TRUE(fs::is_symlink(d / "links" / "to-new.xml"));
  EXPECT_EQ(readFile(d / "real" / "new.xml"), "made");
  // The temporary files lived beside the real files: none is left anywhere.
  EXPECT_EQ(names(d / "links"), (std::vector<std::string>{"to-file.xml", "to-new.xml"}));
  EXPECT_EQ(names(d / "real"), (std::vector<std::string>{"file.xml", "new.xml"}));

  // An ini file kept behind a link is saved the same way.
  fs::create_symlink("../real/settings.ini", d / "links" / "settings.ini");
  writeFile(d / "real" / "settings.ini", "[A]\r\nX=1\r\n");
  IniFile ini(d / "links" / "settings.ini");
  // No separate save call follows: the changed value is expected on disk as soon as writeString
  // returns, with the CR LF line ends kept.
  ini.writeString(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("2"));
  EXPECT_TRUE(fs::is_symlink(d / "links" / "settings.ini"));
  EXPECT_EQ(readFile(d / "real" / "settings.ini"), "[A]\r\nX=2\r\n");
}

TEST(AtomicWrite, SpecialFilesAreRefusedAndNeverReplaced) {
  TempDir dir("atomic-special");
  const fs::path d = dir.path();
  fs::create_directory(d / "folder");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", d / "to-fifo");
  fs::create_symlink("loop-b", d / "loop-a");
  fs::create_symlink("loop-a", d / "loop-b");
  // to-fifo is refused for what lies at its end, and loop-a because it has no end.
  std::vector<fs::path> targets = {d / "folder", d / "fifo", d / "to-fifo", d / "loop-a"};
  // A device node with the numbers of /dev/full, made in the temporary folder only.
  if (::mknod((d / "device").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
    targets.push_back(d / "device");
  } else {
    std::printf("device node case left out: mknod is not permitted here\n");
  }
  // Taken after the optional device node is made, so that the comparison after the loop finds both
  // a lost entry and a temporary file left beside a target.
  const std::vector<std::string> before = names(d);
  for (const fs::path& t : targets) {
    const AtomicWriteResult r = writeFileAtomically(t, "bytes");
    EXPECT_EQ(r.stage, AtomicWriteResult::Stage::NotAFile) << t;
    EXPECT_FALSE(r.reason.isEmpty()) << t;
  }
  EXPECT_EQ(names(d), before);
  EXPECT_TRUE(fs::is_fifo(d / "fifo"));
  EXPECT_TRUE(fs::is_directory(d / "folder"));
  EXPECT_TRUE(fs::is_empty(d / "folder"));
  EXPECT_TRUE(fs::is_symlink(d / "to-fifo"));
  // The node is there only if mknod was permitted. symlink_status reports a missing entry as a
  // status, so the check is passed over without an exception.
  if (fs::exists(fs::symlink_status(d / "device"))) {
    EXPECT_TRUE(fs::is_character_file(d / "device"));
  }
}

}  // namespace
