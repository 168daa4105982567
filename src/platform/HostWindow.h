#pragma once
// The window of the tax-form program (the host) that started the wizard, as an X11 window
// id. While the wizard runs the host is "disabled": an input-only window laid over it
// swallows its pointer input. At the end it is enabled again, raised, and told the
// outcome by one ClientMessage of type _KALDEO_POST_MESSAGE (format 32; data: message
// number, function id, result code, 0, 0).
//
// The class opens its own xcb connection to $DISPLAY, so it works the same under Qt's
// xcb and offscreen platforms. The overlay belongs to that connection: when the process
// ends in any way the X server destroys it, so a crashed wizard never leaves the host
// blocked. Every call checks first that the window still exists; no call throws.
#include <QString>
#include <cstdint>
#include <memory>

class HostWindow {
 public:
  // window 0: no host; every operation does nothing and reports false.
  explicit HostWindow(std::uint32_t window, const QString& display = {});
  ~HostWindow();  // removes the overlay
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  std::uint32_t window() const { return window_; }
  // An X server was reached (false without $DISPLAY or when the server refuses us).
  bool connected() const;
  // The host window exists on the X server.
  bool exists() const;

  // Lays the input-only overlay over the host window; true when it is in place (also
  // when it already was).
  bool disable();
  // Removes the overlay; harmless when there is none.
  void enable();
  bool disabled() const { return overlay_ != 0; }
  std::uint32_t overlayWindow() const { return overlay_; }

  // Asks the window manager to activate the host (_NET_ACTIVE_WINDOW) and raises it.
  bool bringToFront();

  // Posts the notification; false when there is no server or the window is gone.
  bool post(std::int32_t messageNumber, std::int32_t functionId, std::int32_t resultCode);

  // Name of the ClientMessage type.
  static constexpr const char* kMessageType = "_KALDEO_POST_MESSAGE";

 private:
  struct Connection;
  std::unique_ptr<Connection> c_;
  std::uint32_t window_ = 0;
  std::uint32_t overlay_ = 0;
};
