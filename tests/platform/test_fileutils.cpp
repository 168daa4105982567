/*
 * Runs the file helpers on real files in temporary folders and checks both what they return and
 * what is then on disk. The delete, rename, copy and move operations also report through message
 * boxes, so their tests share a fixture whose scripted prompt records each box for comparison.
 * Steps within a test build on the files left by earlier ones, so their order matters. The last
 * test takes a file lock itself to see the lock probe change its answer.
 */
#include "platform/FileUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;
using namespace fileutil;

namespace {

// Creates missing parent folders first, so one call can lay out a whole tree. An existing file is
// overwritten, which later steps use to change its size.
void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

TEST(FileUtils, TrailingDelimiters) {
  // Excluding strips a run of trailing slashes but keeps the root; including leaves exactly one
  // and turns an empty path into the root. A path with a trailing slash has an extra empty
  // component, so the comparison tells /a/b from /a/b/.
  const std::vector<std::tuple<fs::path, fs::path, fs::path>> cases = {
      {"/a/b", "/a/b", "/a/b/"},
      {"/a/b/", "/a/b", "/a/b/"},
      {"/a/b//", "/a/b", "/a/b/"},
      {"/", "/", "/"},
      {"", "", "/"},
  };
  for (const auto& [in, excluded, included] : cases) {
    EXPECT_EQ(excludeTrailingDelimiter(in), excluded) << in;
    EXPECT_EQ(includeTrailingDelimiter(in), included) << in;
  }
  // In Shift_JIS the second byte of this character is the code of a backslash, so the conversion
  // has to work on characters, not on bytes of that encoding.
  EXPECT_EQ(fromStoredPath(QStringLiteral("\\\\server\\data\\表")), fs::path("//server/data/表"));
}

TEST(FileUtils, SafePaths) {
  TempDir dir("safe");
  // The path looks like a harmless subfolder but ends at the root, so the check has to follow
  // links and not only read the text.
  fs::create_directory_symlink("/", dir / "root-link");
  // Refused are an empty path, the root, the system folder itself and bare drive letters, also
  // when written with dots or extra slashes: /usr/../ comes down to the root. Folders below these
  // are accepted.
  const std::vector<std::pair<fs::path, bool>> cases = {
      {"", false},
      {"/", false},
      {"//", false},
      {"/usr/lib", false},
      {"/usr/lib/", false},
      {"/usr/./lib", false},
      {"/usr/../", false},
      {"C:", false},
      {"c:\\", false},
      {"D:/", false},
      {dir / "root-link", false},
      {"/usr/lib/x", true},
      {"/home", true},
      {dir.path(), true},
      {"C:\\data", true},
  };
  for (const auto& [p, safe] : cases) EXPECT_EQ(isSafePath(p), safe) << p;
}

TEST(FileUtils, MakeFolderSubfoldersAndSizes) {
  TempDir dir("folders");
  EXPECT_FALSE(makeFolder("/"));
  EXPECT_FALSE(makeFolder(""));
  EXPECT_TRUE(makeFolder(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(makeFolder(dir / "a/b/c/"));  // exists already
  touch(dir / "file", "12345");
  EXPECT_FALSE(makeFolder(dir / "file"));
  EXPECT_FALSE(makeFolder(dir / "file/sub"));

  fs::create_directory(dir / "a/z");
  fs::create_directory(dir / "a/m");
  touch(dir / "a/plain");
  // The plain file is left out and the names come sorted. With the second argument true, each name
  // is joined to the parent folder.
  EXPECT_EQ(subfolders(dir / "a"), (std::vector<fs::path>{"b", "m", "z"}));
  EXPECT_EQ(subfolders(dir / "a", true),
            (std::vector<fs::path>{dir / "a/b", dir / "a/m", dir / "a/z"}));
  EXPECT_TRUE(subfolders(dir / "missing").empty());

  // A missing file gives 0, the same as an empty one, while a folder gives -1; a caller cannot use
  // 0 to tell whether a file exists.
  EXPECT_EQ(fileSize(dir / "file"), 5);
  EXPECT_EQ(fileSize(dir / "missing"), 0);
  EXPECT_EQ(fileSize(dir / "a"), -1);
  EXPECT_EQ(shortPath(dir / "file"), dir / "file");
  EXPECT_THROW(shortPath(dir / "missing"), std::runtime_error);
}

// scope holds the address of prompt, so prompt is declared first: members are destroyed in reverse
// order, and the scope ends while its prompt still exists.
class ShellOperations : public ::testing::Test {
 protected:
  ScriptedPrompt prompt;
  ScopedUserPrompt scope{&prompt};
  TempDir dir{"shell"};
};

TEST_F(ShellOperations, GuardsRefuseRootAndSystemFolderWithTheirMessages) {
  EXPECT_FALSE(shellDeleteOrRename("/", ShellOperation::Delete, false, true));
  EXPECT_FALSE(shellDeleteOrRename("/usr/lib/", ShellOperation::Rename, false, true, "x"));
  EXPECT_FALSE(shellCopyOrMove("/", dir.path(), ShellOperation::Copy));
  EXPECT_FALSE(shellCopyOrMove(dir / "a,b", "/usr/lib", ShellOperation::Move));
  // Each of the four refused calls shows one box. This has to be an assertion that stops the test,
  // since the lines below index the boxes.
  ASSERT_EQ(prompt.shown.size(), 4u);
  EXPECT_EQ(prompt.shown[0].text,
            QStringLiteral("ルート・システムディレクトリは、削除できません。</> "));
  EXPECT_EQ(prompt.shown[1].text,
            QStringLiteral("ルート・システムディレクトリは、変更できません。</usr/lib/> "));
  EXPECT_EQ(prompt.shown[2].text,
            QStringLiteral("指定ディレクトリ[/->%1]の複写・移動はできません。 ")
                .arg(QString::fromStdString(dir.path().string())));
  // The comma-split box puts each comma-separated part on a line of its own.
  EXPECT_EQ(prompt.shown[3].text,
            QStringLiteral("指定ディレクトリ[%1/a\rb->/usr/lib]の複写・移動はできません。 ")
                .arg(QString::fromStdString(dir.path().string())));
  for (const auto& r : prompt.shown) EXPECT_EQ(r.icon, PromptIcon::Error);
  EXPECT_TRUE(fs::exists("/usr/lib"));
}

TEST_F(ShellOperations, DeleteAndRename) {
  touch(dir / "data/sub/f.txt");
  // A bare new name is taken relative to the folder of the source, not the working directory.
  EXPECT_TRUE(shellDeleteOrRename(dir / "data", ShellOperation::Rename, false, true, "renamed"));
  EXPECT_TRUE(fs::exists(dir / "renamed/sub/f.txt"));
  touch(dir / "other");
  // Renaming onto an existing name is refused instead of replacing it.
  EXPECT_FALSE(
      shellDeleteOrRename(dir / "other", ShellOperation::Rename, false, true, dir / "renamed"));
  EXPECT_TRUE(shellDeleteOrRename(dir / "renamed", ShellOperation::Delete, false, true));
  EXPECT_FALSE(fs::exists(dir / "renamed"));
  // A failure is a failure, shown only when asked for.
  const auto shownBefore = prompt.shown.size();
  EXPECT_FALSE(shellDeleteOrRename(dir / "missing", ShellOperation::Delete, false, false));
  EXPECT_EQ(prompt.shown.size(), shownBefore);
  EXPECT_FALSE(shellDeleteOrRename(dir / "missing", ShellOperation::Delete, false, true));
  EXPECT_EQ(prompt.shown.size(), shownBefore + 1);
  // Copy is not an operation of this function and is refused although the source exists.
  EXPECT_FALSE(shellDeleteOrRename(dir / "other", ShellOperation::Copy, false, true));
}

TEST_F(ShellOperations, DeleteWithUndoGoesToTheTrash) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied into a string because a later setenv may invalidate the pointer from getenv. After
  // that, old only tells whether the variable was set, so that an unset one is removed again and
  // not left empty.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  fs::create_directories(dir / "share");
  touch(dir / "doomed/f.txt");
  // The third argument asks for undo: the folder is moved to Trash/files below the redirected data
  // folder, not erased.
  EXPECT_TRUE(shellDeleteOrRename(dir / "doomed", ShellOperation::Delete, true, true));
  EXPECT_FALSE(fs::exists(dir / "doomed"));
  EXPECT_TRUE(fs::exists(dir / "share/Trash/files/doomed/f.txt"));
  if (old) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

TEST_F(ShellOperations, CopyAndMove) {
  touch(dir / "src/sub/f.txt", "hello");
  fs::create_directory(dir / "dst");
  EXPECT_TRUE(shellCopyOrMove(dir / "src", dir / "dst", ShellOperation::Copy));  // into the folder
  EXPECT_TRUE(fs::exists(dir / "dst/src/sub/f.txt"));
  EXPECT_TRUE(shellCopyOrMove(dir / "src", dir / "new/deep", ShellOperation::Copy));  // new name
  EXPECT_TRUE(fs::exists(dir / "new/deep/sub/f.txt"));
  touch(dir / "src/sub/f.txt", "changed");
  EXPECT_TRUE(shellCopyOrMove(dir / "src", dir / "dst", ShellOperation::Copy));  // overwrites
  // The size tells the versions apart: "changed" has 7 bytes, the earlier "hello" 5.
  EXPECT_EQ(fileSize(dir / "dst/src/sub/f.txt"), 7);
  EXPECT_TRUE(shellCopyOrMove(dir / "src", dir / "moved", ShellOperation::Move));
  EXPECT_FALSE(fs::exists(dir / "src"));
  EXPECT_TRUE(fs::exists(dir / "moved/sub/f.txt"));
  EXPECT_TRUE(prompt.shown.empty());
  // A link back up the tree is copied as a link, not followed.
  fs::create_directory_symlink("..", dir / "moved/sub/up");
  EXPECT_TRUE(shellCopyOrMove(dir / "moved", dir / "linked", ShellOperation::Copy));
  EXPECT_TRUE(fs::is_symlink(dir / "linked/sub/up"));
  // A folder into itself, or a missing source, fails with an error box.
  EXPECT_FALSE(shellCopyOrMove(dir / "moved", dir / "moved/sub", ShellOperation::Copy));
  EXPECT_FALSE(shellCopyOrMove(dir / "none", dir / "dst", ShellOperation::Move));
  EXPECT_EQ(prompt.shown.size(), 2u);
}

TEST_F(ShellOperations, CopyFileOverwritesAndLeavesNoPartialTarget) {
  touch(dir / "a", "new content");
  touch(dir / "b", "old");
  EXPECT_TRUE(copyFile(dir / "a", dir / "b"));
  EXPECT_EQ(fileSize(dir / "b"), 11);
  EXPECT_FALSE(copyFile(dir / "missing", dir / "b"));
  // Still the 11 bytes of "new content": a copy whose source is missing must not truncate the
  // existing target.
  EXPECT_EQ(fileSize(dir / "b"), 11);
  EXPECT_FALSE(copyFile(dir / "a", dir / "nofolder/b"));
  // Only a and b remain, so neither a temporary file nor the missing target folder was created by
  // the failed copies.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

// The embedded engine's hold on a database file is a lock on the file: held while any open
// description of it holds a lock, free when none does, unknown when it cannot be opened.
TEST(FileUtils, FileHeldByAnyProcessFollowsTheLock) {
  TempDir dir("held");
  const fs::path file = dir / "qzacc.fdb";
  std::ofstream(file) << "x";
  EXPECT_EQ(fileHeldByAnyProcess(file), std::optional<bool>(false));
  const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // flock belongs to the open file description, so a second open of the file conflicts even within
  // this process and no child is needed. A shared lock is enough to count as held.
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  EXPECT_EQ(fileHeldByAnyProcess(file), std::optional<bool>(true));
  ::close(holder);
  // Closing the only descriptor released the lock; no explicit unlock is needed.
  EXPECT_EQ(fileHeldByAnyProcess(file), std::optional<bool>(false));
  EXPECT_EQ(fileHeldByAnyProcess(dir / "missing.fdb"), std::nullopt);
}

}  // namespace
