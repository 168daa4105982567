#pragma once
// The stop signals of platform/StopSignals.h in a Qt event loop: the callback runs on the
// thread that owns the watcher, from its event loop, once, when the first stop signal has
// arrived (also when it arrived before the watcher was made). The GUI closes through its
// own close path from there.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class StopSignalWatcher {
 public:
  // installStopSignals() must have run.
  explicit StopSignalWatcher(std::function<void(int signalNumber)> onStop);
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(int)> onStop_;
};

}  // namespace platform
