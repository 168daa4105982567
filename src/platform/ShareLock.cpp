#include "platform/ShareLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/DataCopy.h"
#include "platform/EnvVars.h"
#include "platform/StopSignals.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Holder {
  std::string computer;
  long pid = 0;
  long long time = 0;
};

Holder parse(const std::string& text) {
  Holder h;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "computer") h.computer = value;
    if (key == "pid") h.pid = std::atol(value.c_str());
    if (key == "time") h.time = std::atoll(value.c_str());
  }
  return h;
}

// A lock file without its holder's time is one that its holder has just created and not yet
// written (or one whose holder died in between): only an old one of them is stale. Taking a
// fresh one for stale let two computers hold the lock at once.
constexpr long kUnwrittenLockSeconds = 10;

bool deadProcessHere(long pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The holder named in a lock's content is a process of this computer that has ended.
bool heldByTheDeadHere(const Holder& h, const QString& computer) {
  return QString::fromStdString(h.computer).compare(computer, Qt::CaseInsensitive) == 0 &&
         deadProcessHere(h.pid);
}

bool stale(const Holder& h, const QString& computer, const fs::path& file) {
  const long long now = static_cast<long long>(std::time(nullptr));
  if (h.time <= 0) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;  // gone: the next attempt sees
    return now - static_cast<long long>(st.st_mtime) > kUnwrittenLockSeconds;
  }
  if (now - h.time > kShareLockStaleSeconds) return true;
  return heldByTheDeadHere(h, computer);
}

// Files of the lock's own that are not the lock: a holder's file before it is linked into
// place, and a stale lock set aside to be judged. Both live for moments; a holder killed
// meanwhile leaves one behind.
const std::string kPendingPrefix = std::string(kShareLockName) + ".new.";
const std::string kAsidePrefix = std::string(kShareLockName) + ".stale.";

std::string randomSuffix() {
  static std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 1000000000ULL);
}

// The computer in a file name: a holder killed before it wrote its pending file leaves it
// empty, and only its name can then say whose it was.
std::string computerTag(const QString& computer) {
  return QCryptographicHash::hash(computer.toLower().toUtf8(), QCryptographicHash::Sha256)
      .toHex()
      .left(8)
      .toStdString();
}

// Whether a pending file's name says it is of a process of this computer that has ended.
bool pendingOfTheDead(const std::string& name, const QString& computer) {
  const std::string rest = name.substr(kPendingPrefix.size());
  const std::string tag = computerTag(computer) + ".";
  if (rest.rfind(tag, 0) != 0) return false;
  return deadProcessHere(std::atol(rest.c_str() + tag.size()));
}

// Removes what killed holders left beside the lock: a file of a process of this computer that
// no longer runs, or any older than an unwritten lock may be.
void sweepLeftovers(const fs::path& folder, const QString& computer) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPendingPrefix, 0) != 0 && name.rfind(kAsidePrefix, 0) != 0) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const long long age = static_cast<long long>(std::time(nullptr)) - st.st_mtime;
    const bool pending = name.rfind(kPendingPrefix, 0) == 0;
    const bool deadHere = pending ? pendingOfTheDead(name, computer)
                                  : heldByTheDeadHere(parse(readAll(it->path())), computer);
    if (deadHere || age > kUnwrittenLockSeconds) ::unlink(it->path().c_str());
  }
}

// Makes file with content, or fails with EEXIST when it is there. The content is written to a
// pending file first and linked into place, so the lock never exists without its holder: a
// holder killed between an exclusive create and its write left an empty lock that no one could
// judge for a while, its own computer included. A file system without hard links gets the
// exclusive create. Returns 0 or the errno.
int createLockFile(const fs::path& folder, const fs::path& file, const std::string& content,
                   const QString& computer) {
  const auto writeAll = [&](int fd) {
    const bool ok =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        ::fsync(fd) == 0;
    const int err = ok ? 0 : errno;
    ::close(fd);
    return err;
  };
  const fs::path pending = folder / (shareLockPendingPrefix(computer, ::getpid()) + randomSuffix());
  const int fd =
      ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fileutil::testStep("share-lock-pending");
  if (const int err = writeAll(fd); err != 0) {
    ::unlink(pending.c_str());
    return err;
  }
  int err = ::link(pending.c_str(), file.c_str()) == 0 ? 0 : errno;
  if (err == 0) fileutil::testStep("share-lock-linked");
  if (err != 0 && err != EEXIST) {
    // A network file system may have made the link and lost the answer: two names on the
    // pending file say it did.
    struct stat st {};
    if (::stat(pending.c_str(), &st) == 0 && st.st_nlink == 2) err = 0;
  }
  ::unlink(pending.c_str());
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
    const int lockFd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lockFd < 0) return errno;
    err = writeAll(lockFd);
    if (err != 0) ::unlink(file.c_str());
  }
  return err;
}

}  // namespace

std::string shareLockPendingPrefix(const QString& computer, long pid) {
  return kPendingPrefix + computerTag(computer) + "." + std::to_string(pid) + ".";
}

ShareLock::~ShareLock() { release(); }

bool ShareLock::acquire(const fs::path& folder, const QString& computer) {
  // Tests that leave a dead holder's lock on purpose shorten the wait.
  int patience = kShareLockPatienceMs;
  if (const char* v = envvars::get(envvars::kShareLockWaitMs)) patience = std::atoi(v);
  for (int waited = 0;; waited += 100) {
    if (tryAcquire(folder, computer)) return true;
    if (!error_.isEmpty() || waited >= patience || stopRequested()) return false;
    ::usleep(100 * 1000);
  }
}

bool ShareLock::tryAcquire(const fs::path& folder, const QString& computer) {
  if (held()) return true;
  holder_.clear();
  holderComputer_.clear();
  error_.clear();
  const fs::path file = folder / kShareLockName;
  std::ostringstream c;
  c << "computer=" << computer.toStdString() << "\npid=" << ::getpid()
    << "\ntime=" << static_cast<long long>(std::time(nullptr)) << "\n";
  const std::string content = c.str();
  sweepLeftovers(folder, computer);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int err = createLockFile(folder, file, content, computer);
    if (err == 0) {
      file_ = file;
      content_ = content;
      return true;
    }
    if (err != EEXIST) {
      error_ = QString::fromLocal8Bit(std::strerror(err));
      return false;
    }
    const std::string text = readAll(file);
    const Holder h = parse(text);
    if (attempt == 0 && stale(h, computer, file)) {
      // Set the stale file aside under a name of its own and make sure it is the one that was
      // judged: another computer may have taken it over in between.
      const fs::path aside = folder / (kAsidePrefix + randomSuffix());
      if (::rename(file.c_str(), aside.c_str()) == 0) {
        if (readAll(aside) == text) {
          ::unlink(aside.c_str());
        } else {
          ::rename(aside.c_str(), file.c_str());
        }
      }
      continue;
    }
    holderComputer_ = QString::fromStdString(h.computer);
    holder_ = QStringLiteral("%1（プロセス %2、%3 から）")
                  .arg(holderComputer_)
                  .arg(h.pid)
                  .arg(QDateTime::fromSecsSinceEpoch(h.time).toString(
                      QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return false;
  }
  return false;
}

void ShareLock::release() {
  if (file_.empty()) return;
  // Only our own file goes: a lock taken over as stale belongs to its new holder.
  if (readAll(file_) == content_) ::unlink(file_.c_str());
  file_.clear();
  content_.clear();
}

}  // namespace platform
