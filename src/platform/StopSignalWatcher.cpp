#include "platform/StopSignalWatcher.h"

#include <QSocketNotifier>

#include "platform/StopSignals.h"

namespace platform {

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
  if (stopWakeFd() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(stopWakeFd(), QSocketNotifier::Read);
  // The pipe is never drained (others may wait on it too): the notifier is switched off
  // after its one call instead.
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    notifier_->setEnabled(false);
    if (onStop_) onStop_(stopSignal());
  });
}

StopSignalWatcher::~StopSignalWatcher() = default;

}  // namespace platform
