/*
 * Carries out path checks, folder work, copies, moves, deletes and whole-file saves for callers
 * that think in Windows shell terms. The shell-style operations first pass their paths through
 * isSafePath, then collect a single failure text, and an empty text at the end means success.
 * copyFile and writeFileAtomically show no message and report through their return value: both
 * fill a temporary file beside the target, flush it, rename it over the target and then sync the
 * folder. That order matters, since the target keeps its old content until the finished file
 * replaces it.
 */
#include "platform/FileUtils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/FileKind.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace fileutil {
namespace {

QString text(const fs::path& p) { return QString::fromStdString(p.string()); }

QString errorText(const std::error_code& ec) {
  return QString::fromLocal8Bit(ec.message().c_str());
}

// "C:", "C:\" or "C:/" in a path that came from a Windows file.
bool isDriveRoot(const std::string& s) {
  const bool letter = s.size() >= 2 &&
                      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':';
  return letter && (s.size() == 2 || (s.size() == 3 && (s[2] == '\\' || s[2] == '/')));
}

// Works on the text alone: "/usr/.." normalises to "/" and counts as a root, while a link that
// leads to "/" does not. isSafePath adds the check through links.
bool isRoot(const fs::path& p) {
  const std::string s = excludeTrailingDelimiter(p.lexically_normal()).string();
  return s == "/" || isDriveRoot(s);
}

// A path counts as inside itself, so copying or moving something onto itself is refused too. When
// either path cannot be resolved the answer is false.
bool isInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  // The comparison goes by whole path components: "/data/x" lies inside "/data", but "/data2" does
  // not, as a plain string prefix would claim. Reaching the end of outer means that every
  // component of it matched.
  auto [ib, ob] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ob == b.end();
}

void showError(const QString& message) { showMessage(message, PromptIcon::Error); }

// Recursive copy that overwrites, creating the missing parents of dest first.
void copyTree(const fs::path& source, const fs::path& dest, std::error_code& ec) {
  // ec must be clear on entry: a dest without a parent skips this call, and the test below would
  // then take an old error for a new one.
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
  if (ec) return;
  if (fs::is_directory(source, ec)) {
    fs::create_directories(dest, ec);
    if (ec) return;
    // Links are copied as links: following them could loop forever or copy a whole
    // other tree.
    fs::copy(source, dest,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             ec);
  } else if (!ec) {
    fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
  }
}

}  // namespace

// "/data//" becomes "/data". The last remaining character is never removed, so "/" stays the root
// instead of turning into an empty path.
fs::path excludeTrailingDelimiter(const fs::path& p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

fs::path includeTrailingDelimiter(const fs::path& p) {
  std::string s = excludeTrailingDelimiter(p).string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Only the separators change: "C:\Data\a.txt" becomes "C:/Data/a.txt", with the drive letter kept,
// which is why isRoot also has to recognise drive roots.
fs::path fromStoredPath(const QString& stored) {
  QString s = stored;
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return fs::path(s.toStdString());
}

bool makeFolder(const fs::path& folder) {
  // The bare root is refused before anything else, although it exists.
  if (folder.empty() || isRoot(folder)) return false;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  // Asks again whether the folder is there instead of using the result of create_directories,
  // which is false when nothing new had to be created, for example because another process was
  // faster.
  return !ec && fs::is_directory(folder, ec);
}

std::vector<fs::path> subfolders(const fs::path& folder, bool fullPaths) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The type check has its own error code, so an entry that cannot be examined is skipped
    // without ending the loop, which stops on ec.
    std::error_code typeEc;
    if (!it->is_directory(typeEc)) continue;
    out.push_back(fullPaths ? it->path() : it->path().filename());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t fileSize(const fs::path& file) {
  std::error_code ec;
  const auto st = fs::status(file, ec);
  // Tested before ec, so that a missing file gives 0 whatever error came with it; folders, special
  // files and failed queries give -1.
  if (st.type() == fs::file_type::not_found) return 0;
  if (ec || !fs::is_regular_file(st)) return -1;
  const auto size = fs::file_size(file, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

bool isSafePath(const fs::path& p) {
  if (p.empty()) return false;
  if (isRoot(p)) return false;
  const fs::path normal = excludeTrailingDelimiter(p.lexically_normal());
  if (normal == platform::systemDirectory()) return false;
  // Also through symbolic links: a link to "/" or to the system folder is just as unsafe.
  std::error_code ec;
  // weakly_canonical also accepts a path whose last parts do not exist yet, so a copy target or a
  // new name can be checked before it is created.
  const fs::path real = fs::weakly_canonical(p, ec);
  if (!ec) {
    if (real == "/") return false;
    const fs::path sys = fs::weakly_canonical(platform::systemDirectory(), ec);
    if (!ec && real == sys) return false;
  }
  return true;
}

fs::path shortPath(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) throw std::runtime_error("ファイルが見つかりません。");
  return p;
}

void showCommaSplitError(const QString& message) {
  showError(message.split(QLatin1Char(',')).join(QLatin1Char('\r')));
}

bool shellDeleteOrRename(const fs::path& path, ShellOperation op, bool allowUndo, bool showErrors,
                         const fs::path& newPath) {
  if (op != ShellOperation::Delete && op != ShellOperation::Rename) return false;
  if (!isSafePath(path)) {
    showCommaSplitError(
        op == ShellOperation::Delete
            ? QStringLiteral("ルート・システムディレクトリは、削除できません。<%1> ")
                  .arg(text(path))
            : QStringLiteral("ルート・システムディレクトリは、変更できません。<%1> ")
                  .arg(text(path)));
    return false;
  }
  std::error_code ec;
  QString failure;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and can be deleted or renamed.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    failure = QStringLiteral("「%1」が見つかりません。").arg(text(path));
  } else if (op == ShellOperation::Delete) {
    if (allowUndo) {
      // The trash stands in for the recycle bin. When there is none the item stays: the
      // caller asked for a delete that can be undone.
      if (!QFile::moveToTrash(text(path))) {
        failure = QStringLiteral("「%1」をごみ箱に移動できませんでした。").arg(text(path));
      }
    } else {
      fs::remove_all(path, ec);
      if (ec)
        failure =
            QStringLiteral("「%1」を削除できませんでした。\r%2").arg(text(path), errorText(ec));
    }
  } else {
    // A bare new name stays in the item's own folder: "/a/b" renamed to "c" gives "/a/c". An
    // absolute newPath is used as it is.
    const fs::path target = newPath.is_relative() ? path.parent_path() / newPath : newPath;
    if (newPath.empty() || !isSafePath(target)) {
      failure = QStringLiteral("「%1」の新しい名前が正しくありません。").arg(text(path));
    } else if (fs::exists(fs::symlink_status(target, ec))) {
      // rename() would silently replace a file or an empty folder of that name.
      failure = QStringLiteral("「%1」は既に存在します。").arg(text(target));
    } else {
      fs::rename(path, target, ec);
      if (ec) {
        failure = QStringLiteral("「%1」の名前を変更できませんでした。\r%2")
                      .arg(text(path), errorText(ec));
      }
    }
  }
  if (failure.isEmpty()) return true;
  if (showErrors) showError(failure);
  return false;
}

bool shellCopyOrMove(const fs::path& source, const fs::path& target, ShellOperation op) {
  if (op != ShellOperation::Copy && op != ShellOperation::Move) return false;
  if (!isSafePath(source) || !isSafePath(target)) {
    showCommaSplitError(QStringLiteral("指定ディレクトリ[%1->%2]の複写・移動はできません。 ")
                            .arg(text(source), text(target)));
    return false;
  }
  std::error_code ec;
  QString failure;
  // An existing folder as target receives the source under its own name: "/a/b" onto the folder
  // "/c" gives "/c/b". The trailing slash must go first, because the filename of "/a/b/" is empty.
  const fs::path dest =
      fs::is_directory(target, ec) ? target / excludeTrailingDelimiter(source).filename() : target;
  if (!fs::exists(source, ec)) {
    failure = QStringLiteral("「%1」が見つかりません。").arg(text(source));
  } else if (isInside(dest, source)) {
    failure = QStringLiteral("フォルダ「%1」をその中へ複写・移動することはできません。")
                  .arg(text(source));
  } else if (op == ShellOperation::Copy) {
    copyTree(source, dest, ec);
    if (ec)
      failure =
          QStringLiteral("「%1」を複写できませんでした。\r%2").arg(text(source), errorText(ec));
  } else {
    if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
    // A rename within one file system moves the whole tree without copying any data; only a
    // cross-device error leads to the copy below, and other errors are reported.
    if (!ec) fs::rename(source, dest, ec);
    if (ec == std::errc::cross_device_link) {
      // Another file system: copy, and remove the source only after a complete copy.
      ec.clear();
      copyTree(source, dest, ec);
      if (!ec) fs::remove_all(source, ec);
    }
    if (ec)
      failure =
          QStringLiteral("「%1」を移動できませんでした。\r%2").arg(text(source), errorText(ec));
  }
  if (failure.isEmpty()) return true;
  showError(failure);
  return false;
}

namespace {

// The rename of a finished temporary file is only durable once its folder is: without this a
// power cut right after a "saved" can bring back the old file, or none.
void syncFolderOf(const fs::path& file) {
  // A bare file name has an empty parent path, which open() would reject, so the current folder is
  // named explicitly.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // write() may accept fewer bytes than asked for, so the loop goes on from what was taken. On
    // failure errno is left as write() set it, and writeFileAtomically turns it into the reason.
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool copyFile(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // Streamed, not read whole: the files copied here are databases and backups.
  std::string tmp = target.string() + ".XXXXXX";
  // mkstemp replaces the six X's in tmp itself, so the same string later serves rename and unlink.
  // The name lies in the target's folder because rename cannot cross file systems.
  const int out = ::mkstemp(tmp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::fchmod(out, st.st_mode & 07777) == 0;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and the only good way out of the loop; a negative count is a
      // read error and discards the copy.
      ok = n == 0;
      break;
    }
    ok = writeAll(out, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  if (ok) ok = ::fsync(out) == 0;
  // Closed even after a failure, and its result counts, because some file systems report a write
  // error only at close.
  if (::close(out) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  syncFolderOf(target);
  return true;
}

AtomicWriteResult writeFileAtomically(const fs::path& targetPath, std::string_view bytes,
                                      const std::function<QString(const fs::path&)>& verify) {
  using Stage = AtomicWriteResult::Stage;
  const auto systemReason = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
  // Renaming over a link would replace the link and leave the file it points to as it was,
  // while the caller reports that file saved: write where the link ends instead.
  const ResolvedPath resolved = resolveLinks(targetPath);
  if (resolved.loop) return {Stage::NotAFile, QString::fromLocal8Bit(std::strerror(ELOOP))};
  // If the folder part could not be resolved, the path goes on as given, and creating the
  // temporary file then supplies the system's reason.
  const std::string target = resolved.ok() ? resolved.path.string() : targetPath.string();
  QString kindReason;
  const FileKind kind = fileKindOf(target, &kindReason);
  if (isSpecialKind(kind)) {
    return {Stage::NotAFile, kind == FileKind::Directory
                                 ? QStringLiteral("フォルダです")
                                 : QStringLiteral("通常のファイルではありません")};
  }
  std::string tmpl = target + ".XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return {Stage::Create, systemReason()};
  // Keep the mode of the file being replaced; a new file gets the usual umask mode rather
  // than mkstemp's private 0600.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    // The umask can only be read by setting it, so it is put back at once. With a mask of 022 a
    // new file gets 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  AtomicWriteResult result;
  if (!writeAll(fd, bytes.data(), bytes.size())) result = {Stage::Write, systemReason()};
  if (result.ok() && fsync(fd) != 0) result = {Stage::Write, systemReason()};
  // The descriptor is closed in every case, but a close error is recorded only when no earlier
  // step failed, so the first cause is what the caller sees.
  if (::close(fd) != 0 && result.ok()) result = {Stage::Write, systemReason()};
  if (result.ok() && verify) {
    // verify gets the closed temporary file while the target is still untouched; a non-empty text
    // from it drops the new file and keeps the old one.
    if (QString difference = verify(fs::path(tmpl)); !difference.isEmpty())
      result = {Stage::Verify, difference};
  }
  if (result.ok() && std::rename(tmpl.c_str(), target.c_str()) != 0) {
    result = {Stage::Replace, systemReason()};
  }
  if (!result.ok()) {
    ::unlink(tmpl.c_str());
    return result;
  }
  syncFolderOf(target);
  return result;
}

std::optional<bool> fileHeldByAnyProcess(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<bool> held;
  // Tries for an exclusive lock without waiting and gives it back at once. Only flock locks are
  // noticed, including one this process holds through another open of the file; any other error
  // leaves the answer empty.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    held = false;
  } else if (errno == EWOULDBLOCK) {
    held = true;
  }
  ::close(fd);
  return held;
}

}  // namespace fileutil
