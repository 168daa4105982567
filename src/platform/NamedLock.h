#pragma once
// Named mutexes of the product family ("PELINOR000", "PELINOR_TOOLS", "KALDEO_RENDO"): an
// advisory flock on a file named after the mutex in the per-user runtime folder. The name
// "exists" while a live process holds the lock; the kernel drops the lock when its holder
// ends in any way, so a crashed holder never blocks a restart.
#include <QString>
#include <filesystem>
#include <stdexcept>

class NamedLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NamedLock {
 public:
  explicit NamedLock(QString name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Creates the mutex: true when this object now holds it (or already did), false when
  // another holder has it. Throws NamedLockError when the lock file cannot be opened.
  bool tryAcquire();
  void release();
  bool held() const { return fd_ >= 0; }
  const QString& name() const { return name_; }

  // Opens the mutex only: true while any holder (this process included) has it.
  static bool exists(const QString& name);

  // $XDG_RUNTIME_DIR/kaldeo, else /tmp/kaldeo-<uid> (created 0700 and checked to be ours).
  static std::filesystem::path runtimeFolder();
  static std::filesystem::path lockFile(const QString& name);

 private:
  QString name_;
  int fd_ = -1;
};
