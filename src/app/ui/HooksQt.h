#pragma once
// The widget side of the framework's hooks: the real screen cursor (Qt's override cursor,
// so the hourglass set by any long step also guards the launch hook), the launcher the
// wizard's page 2 uses (it goes through the framework's process-launch slot), and the
// wizard made transient and modal for the host's window.
#include <cstdint>

#ifndef Q_MOC_RUN
#include "app/logic/DataConnection.h"
#include "app/logic/Modules.h"
#endif

class QWidget;

class TQtScreenCursor : public IScreenCursor {
 public:
  bool IsHourglass() const override;
  void SetHourglass() override;
  // Drops every override cursor: the screen shows the default arrow again.
  void SetDefault() override;
};

// Starts modules through the framework's process-launch slot; -1 when the slot is empty
// (the hooks were cleared).
class TFrameworkLauncher : public IModuleLauncher {
 public:
  int Launch(const QString& moduleName, int mode, const QString& params) override;
};

// Under the X11 platform: marks form as transient for the host window and window-modal,
// so the window manager keeps it above the host and keyboard focus away from the host.
// Nothing happens for window 0, another platform, or a window that is gone.
void MakeTransientForHost(QWidget* form, std::uint32_t hostWindow);
