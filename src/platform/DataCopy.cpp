#include "platform/DataCopy.h"
#include "platform/EnvVars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace fileutil {
namespace {

std::function<void(std::size_t, const fs::path&)> g_stageHook;

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a whole file in blocks, feeding the hash; the number of bytes read, or -1.
qint64 hashFile(int fd, QCryptographicHash& hash, int* err) {
  std::array<char, 1 << 16> buf{};
  qint64 total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return -1;
    }
    if (n == 0) return total;
    hash.addData(QByteArrayView(buf.data(), n));
    total += n;
  }
}

fs::path tempName(const fs::path& name) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return std::string(kCopyTempPrefix) + name.string() + "." + suffix;
}

// A folder opened without following a link in its last `noFollow` components: a link planted
// on the share or in the working folder must not redirect a copy of the books.
int openFolder(const fs::path& folder, int noFollow = 1) {
  std::vector<fs::path> parts;
  fs::path head = folder.lexically_normal();
  if (!head.has_filename() && head != head.root_path()) head = head.parent_path();
  while (head.has_filename() && static_cast<int>(parts.size()) < noFollow) {
    parts.push_back(head.filename());
    head = head.parent_path();
  }
  int fd = ::open(head.empty() ? "." : head.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto it = parts.rbegin(); fd >= 0 && it != parts.rend(); ++it) {
    const int next = ::openat(fd, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(fd);
    fd = next;
    errno = e;
  }
  return fd;
}

// Copies source to temp (created new, private), checks what was written; empty on success.
// The finished copy takes the mode, owner and group of the file it is to replace, else of its
// source, as far as this process may set them.
QString stageOne(int sourceDir, const fs::path& name, int targetDir, const fs::path& temp) {
  Fd in;
  in.fd = ::openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (in.fd < 0)
    return errno == ELOOP ? QStringLiteral("リンクは複写しません。") : errnoText(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return errnoText(errno);
  if (!S_ISREG(st.st_mode)) return QStringLiteral("通常のファイルではありません。");
  struct stat like = st;
  struct stat old {};
  if (::fstatat(targetDir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    like = old;
  Fd out;
  out.fd =
      ::openat(targetDir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return errnoText(errno);
  ::fchmod(out.fd, 0600);
  QCryptographicHash sourceHash(QCryptographicHash::Sha256);
  std::array<char, 1 << 16> buf{};
  qint64 copied = 0;
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoText(errno);
    }
    if (n == 0) break;
    sourceHash.addData(QByteArrayView(buf.data(), n));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errnoText(errno);
      }
      done += w;
    }
    copied += n;
  }
  if (::fsync(out.fd) != 0) return errnoText(errno);
  const int closed = ::close(out.fd);
  out.fd = -1;
  if (closed != 0) return errnoText(errno);
  // A source that changed size while it was read was not copied as one state.
  struct stat after {};
  if (::fstat(in.fd, &after) != 0) return errnoText(errno);
  if (after.st_size != copied || st.st_size != copied)
    return QStringLiteral("コピー中にファイルの大きさが変わりました。");
  // Read back what reached the disk.
  Fd check;
  check.fd = ::openat(targetDir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (check.fd < 0) return errnoText(errno);
  QCryptographicHash written(QCryptographicHash::Sha256);
  int err = 0;
  const qint64 size = hashFile(check.fd, written, &err);
  if (size < 0) return errnoText(err);
  if (size != copied || written.result() != sourceHash.result())
    return QStringLiteral("コピーしたファイルの内容が元のファイルと一致しません。");
  // Owner first: a change of owner may clear the set-id bits of the mode.
  if (::fchown(check.fd, like.st_uid, like.st_gid) != 0)
    (void)::fchown(check.fd, static_cast<uid_t>(-1), like.st_gid);
  ::fchmod(check.fd, like.st_mode & 0777);
  return {};
}

bool isOurLeftover(const std::string& name) {
  return name.rfind(kCopyTempPrefix, 0) == 0 || name.find(".rebuild.") != std::string::npos;
}

}  // namespace

void testStep(std::string_view step) {
  const char* v = envvars::get(envvars::kStopAt);
  if (v && step == v) std::_Exit(86);
}

std::vector<fs::path> dataSetFiles(const fs::path& folder, const fs::path& dataFileName) {
  std::vector<fs::path> out;
  const std::string stem = dataFileName.stem().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    // "qzacc.fdb.rebuild.old", "qzacc.ini.Ab12Cd": a rebuild's or a writer's own files, not
    // part of the data set.
    if (name.find('.', stem.size()) != std::string::npos || isOurLeftover(name)) continue;
    std::error_code e2;
    if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

QString foreignEntries(const fs::path& folder, const fs::path& dataFileName) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return QFile::decodeName(folder.c_str()) + QStringLiteral(" はリンクです。");
  const std::string stem = dataFileName.stem().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode))
      return QFile::decodeName(it->path().c_str()) + QStringLiteral(" はリンクです。");
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return QFile::decodeName(it->path().c_str()) +
             QStringLiteral(" は通常のファイルではありません。");
  }
  return {};
}

void removeStaleCopies(const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = kCopyTempPrefix;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && it->is_regular_file(ec)) {
      std::error_code e2;
      fs::remove(it->path(), e2);
    }
  }
}

DataCopyResult copyDataSetFiles(const std::vector<fs::path>& files, const fs::path& targetFolder,
                                std::string_view step) {
  DataCopyResult result;
  removeStaleCopies(targetFolder);
  long stopAfter = -1;
  if (const char* v = envvars::get(envvars::kStopCopyAfter))
    stopAfter = std::strtol(v, nullptr, 10);
  const std::string prefix = step.empty() ? std::string("copy") : std::string(step);

  Fd target;
  target.fd = openFolder(targetFolder);
  if (target.fd < 0) return {false, targetFolder, errnoText(errno)};
  std::vector<std::pair<fs::path, fs::path>> staged;  // temp name, final name
  const auto discard = [&] {
    for (const auto& s : staged) ::unlinkat(target.fd, s.first.c_str(), 0);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& source = files[i];
    Fd sourceDir;
    sourceDir.fd = openFolder(source.parent_path());
    if (sourceDir.fd < 0) {
      discard();
      return {false, source, errnoText(errno)};
    }
    const fs::path temp = tempName(source.filename());
    const QString reason = stageOne(sourceDir.fd, source.filename(), target.fd, temp);
    if (!reason.isEmpty()) {
      ::unlinkat(target.fd, temp.c_str(), 0);
      discard();
      return {false, source, reason};
    }
    staged.emplace_back(temp, source.filename());
    try {
      if (g_stageHook) g_stageHook(i, source);
    } catch (const std::exception& e) {
      discard();
      return {false, source, QString::fromLocal8Bit(e.what())};
    }
    if (stopAfter >= 0 && static_cast<long>(i + 1) == stopAfter) std::_Exit(86);
    testStep(prefix + "-copy-" + std::to_string(i + 1));
  }
  // Every file is complete: put them in place. A rename within one folder replaces the old
  // file in one step, so each target is either the old or the new complete file.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (::renameat(target.fd, staged[i].first.c_str(), target.fd, staged[i].second.c_str()) != 0) {
      const int e = errno;
      for (std::size_t j = i; j < staged.size(); ++j)
        ::unlinkat(target.fd, staged[j].first.c_str(), 0);
      return {false, files[i], errnoText(e)};
    }
    testStep(prefix + "-rename-" + std::to_string(i + 1));
  }
  ::fsync(target.fd);
  return result;
}

void setCopyStageHookForTests(std::function<void(std::size_t, const fs::path&)> hook) {
  g_stageHook = std::move(hook);
}

}  // namespace fileutil
