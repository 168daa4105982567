#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string errnoText() { return std::strerror(errno); }

// A private folder must be a real folder of ours that nobody else can write to; a folder
// planted by another user under /tmp could otherwise hold or steal our locks.
void ensurePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw NamedLockError("ロック用フォルダ " + dir.string() + " を作成できません: " + errnoText());
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0022) != 0) {
    throw NamedLockError("ロック用フォルダ " + dir.string() + " は安全に使えません。");
  }
}

int openLockFile(const std::filesystem::path& file, bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  return ::open(file.c_str(), flags, 0600);
}

}  // namespace

std::filesystem::path NamedLock::runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) {
    const std::filesystem::path dir = std::filesystem::path(xdg) / "kaldeo";
    ensurePrivateFolder(dir);
    return dir;
  }
  const std::filesystem::path dir = "/tmp/kaldeo-" + std::to_string(::geteuid());
  ensurePrivateFolder(dir);
  return dir;
}

std::filesystem::path NamedLock::lockFile(const QString& name) {
  // Letters, digits and "_-." stay; every other byte of the UTF-8 name becomes %XX, so that
  // no name can reach outside the folder.
  std::string file;
  for (char c : name.toUtf8()) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
        u == '-' || (u == '.' && !file.empty())) {
      file += c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      file += '%';
      file += hex[u >> 4];
      file += hex[u & 15];
    }
  }
  return runtimeFolder() / (file + ".lock");
}

NamedLock::NamedLock(QString name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { release(); }

bool NamedLock::tryAcquire() {
  if (fd_ >= 0) return true;
  const auto file = lockFile(name_);
  const int fd = openLockFile(file, true);
  if (fd < 0) {
    throw NamedLockError("ロックファイル " + file.string() + " を開けません: " + errnoText());
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void NamedLock::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

bool NamedLock::exists(const QString& name) {
  const int fd = openLockFile(lockFile(name), false);
  if (fd < 0) return false;  // never created: nobody holds it
  // A shared probe fails only against a holder's exclusive lock.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}
