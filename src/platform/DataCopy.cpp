#include "platform/DataCopy.h"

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

fs::path tempNameIn(const fs::path& folder, const fs::path& name) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return folder / (std::string(kCopyTempPrefix) + name.string() + "." + suffix);
}

// Copies source to temp (created new), checks what was written; empty on success.
QString stageOne(const fs::path& source, const fs::path& temp) {
  Fd in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return errnoText(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return errnoText(errno);
  if (!S_ISREG(st.st_mode)) return QStringLiteral("通常のファイルではありません。");
  Fd out;
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out.fd < 0) return errnoText(errno);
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
  check.fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (check.fd < 0) return errnoText(errno);
  QCryptographicHash written(QCryptographicHash::Sha256);
  int err = 0;
  const qint64 size = hashFile(check.fd, written, &err);
  if (size < 0) return errnoText(err);
  if (size != copied || written.result() != sourceHash.result())
    return QStringLiteral("コピーしたファイルの内容が元のファイルと一致しません。");
  ::fchmod(check.fd, st.st_mode & 07777);
  return {};
}

void syncFolder(const fs::path& folder) {
  Fd d;
  d.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

std::vector<fs::path> dataSetFiles(const fs::path& folder, const fs::path& dataFileName) {
  std::vector<fs::path> out;
  const std::string stem = dataFileName.stem().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void removeStaleCopies(const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = kCopyTempPrefix;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code e2;
      fs::remove(it->path(), e2);
    }
  }
}

DataCopyResult copyDataSetFiles(const std::vector<fs::path>& files, const fs::path& targetFolder) {
  DataCopyResult result;
  removeStaleCopies(targetFolder);
  long stopAfter = -1;
  if (const char* v = std::getenv("KALDEO_TEST_STOP_COPY_AFTER"); v && *v)
    stopAfter = std::strtol(v, nullptr, 10);

  std::vector<std::pair<fs::path, fs::path>> staged;  // temp, final
  const auto discard = [&] {
    for (const auto& s : staged) {
      std::error_code ec;
      fs::remove(s.first, ec);
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& source = files[i];
    const fs::path temp = tempNameIn(targetFolder, source.filename());
    const QString reason = stageOne(source, temp);
    if (!reason.isEmpty()) {
      std::error_code ec;
      fs::remove(temp, ec);
      discard();
      return {false, source, reason};
    }
    staged.emplace_back(temp, targetFolder / source.filename());
    try {
      if (g_stageHook) g_stageHook(i, source);
    } catch (const std::exception& e) {
      discard();
      return {false, source, QString::fromLocal8Bit(e.what())};
    }
    if (stopAfter >= 0 && static_cast<long>(i + 1) == stopAfter) std::_Exit(86);
  }
  // Every file is complete: put them in place. A rename within one folder replaces the old
  // file in one step, so each target is either the old or the new complete file.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (::rename(staged[i].first.c_str(), staged[i].second.c_str()) != 0) {
      const int e = errno;
      for (std::size_t j = i; j < staged.size(); ++j) {
        std::error_code ec;
        fs::remove(staged[j].first, ec);
      }
      return {false, files[i], errnoText(e)};
    }
  }
  syncFolder(targetFolder);
  return result;
}

void setCopyStageHookForTests(std::function<void(std::size_t, const fs::path&)> hook) {
  g_stageHook = std::move(hook);
}

}  // namespace fileutil
