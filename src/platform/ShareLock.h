#pragma once
// One writer at a time on a share folder, between computers: a lock file made in the folder
// by a hard link from a file already written (an exclusive create where links are missing),
// which network file systems carry out atomically where advisory locks are not shared between
// clients. The file names the computer, the process and the time from its first moment;
// its name never matches the data set's "qzacc.*" files, so it is never copied as data.
//
// A lock is stale, and taken over, when its holder is a process of this computer that no
// longer runs, or when it is older than kShareLockStaleSeconds (a holder on another computer
// that died cannot be asked). Nothing waits for a lock: a held one refuses at once.
#include <QString>
#include <filesystem>
#include <string>

namespace platform {

inline constexpr char kShareLockName[] = ".kaldeo-share-lock";
inline constexpr long kShareLockStaleSeconds = 30 * 60;
inline constexpr int kShareLockPatienceMs = 3000;

// The start of the name of a holder's file before it is linked into place as the lock:
// ".kaldeo-share-lock.new.<computer>.<pid>.", the computer as a tag of hex digits. The name
// says whose it is even when its holder was killed before it wrote a byte.
std::string shareLockPendingPrefix(const QString& computer, long pid);

class ShareLock {
 public:
  ShareLock() = default;
  ~ShareLock();
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;

  // True when this object now holds the lock of folder. False when another holder has it
  // (holder() names it) or the file cannot be created (error() says why).
  bool tryAcquire(const std::filesystem::path& folder, const QString& computer);
  // The same, trying again for a few seconds while another holder has it (another computer's
  // receive or store back takes that long); a stop signal ends the wait at once.
  bool acquire(const std::filesystem::path& folder, const QString& computer);
  void release();
  bool held() const { return !file_.empty(); }
  // "computer (process 123, since 2026-01-02 03:04:05)" of the holder that refused.
  const QString& holder() const { return holder_; }
  const QString& holderComputer() const { return holderComputer_; }
  const QString& error() const { return error_; }

 private:
  std::filesystem::path file_;
  std::string content_;
  QString holder_, holderComputer_, error_;
};

}  // namespace platform
