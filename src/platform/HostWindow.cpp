#include "platform/HostWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

struct HostWindow::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;

  explicit Connection(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* conn =
        xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
      if (conn) xcb_disconnect(conn);
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      xcb_disconnect(conn);
      return;
    }
    xcb = conn;
    root = it.data->root;
  }
  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  bool ok() const { return xcb && !xcb_connection_has_error(xcb); }

  bool windowExists(xcb_window_t w) const {
    if (!ok() || w == 0) return false;
    xcb_generic_error_t* err = nullptr;
    auto* reply = xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, w), &err);
    const bool exists = reply != nullptr && err == nullptr;
    std::free(reply);
    std::free(err);
    return exists;
  }

  xcb_atom_t atom(const char* name) const {
    auto* reply = xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{0};
    std::free(reply);
    return a;
  }

  // Sends the queued requests and waits until the server has handled them, so that a
  // request's effect is visible to other clients when the call returns.
  bool sync() const {
    if (!ok()) return false;
    auto* reply = xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr);
    const bool done = reply != nullptr;
    std::free(reply);
    return done;
  }

  // The error of a checked request, if any.
  bool succeeded(xcb_void_cookie_t cookie) const {
    xcb_generic_error_t* err = xcb_request_check(xcb, cookie);
    const bool okay = err == nullptr;
    std::free(err);
    return okay;
  }
};

HostWindow::HostWindow(std::uint32_t window, const QString& display) : window_(window) {
  if (window_ != 0) c_ = std::make_unique<Connection>(display);
}

HostWindow::~HostWindow() { enable(); }

bool HostWindow::connected() const { return c_ && c_->ok(); }

bool HostWindow::exists() const { return connected() && c_->windowExists(window_); }

bool HostWindow::disable() {
  if (overlay_ != 0) return true;
  if (!exists()) return false;
  xcb_connection_t* x = c_->xcb;
  const xcb_window_t overlay = xcb_generate_id(x);
  // An input-only child on top of the host's children, larger than the host can grow (the
  // parent clips it). Nobody selects pointer events on it and it stops their propagation,
  // so presses, releases and motion over the host go nowhere.
  const uint32_t mask = XCB_CW_OVERRIDE_REDIRECT | XCB_CW_DONT_PROPAGATE;
  const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION};
  const auto created =
      xcb_create_window_checked(x, 0, overlay, window_, 0, 0, 32767, 32767, 0,
                                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values);
  if (!c_->succeeded(created)) return false;
  const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x, overlay, XCB_CONFIG_WINDOW_STACK_MODE, above);
  if (!c_->succeeded(xcb_map_window_checked(x, overlay))) {
    xcb_destroy_window(x, overlay);
    c_->sync();
    return false;
  }
  overlay_ = overlay;
  return c_->sync();
}

void HostWindow::enable() {
  if (overlay_ == 0 || !connected()) {
    overlay_ = 0;
    return;
  }
  // The overlay dies with the host window; destroying an id that is gone is only an error
  // reply, which the check swallows.
  c_->succeeded(xcb_destroy_window_checked(c_->xcb, overlay_));
  overlay_ = 0;
  c_->sync();
}

bool HostWindow::bringToFront() {
  if (!exists()) return false;
  xcb_connection_t* x = c_->xcb;
  // Window managers that follow the extended hints activate on this request (source 2: a
  // pager-like request, which focus-stealing prevention lets through).
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window_;
  ev.type = c_->atom("_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  if (ev.type != 0) {
    xcb_send_event(x, 0, c_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  }
  // Without a window manager the request above has no reader: raise it ourselves.
  const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
  return c_->sync();
}

bool HostWindow::post(std::int32_t messageNumber, std::int32_t functionId,
                      std::int32_t resultCode) {
  if (!exists()) return false;
  xcb_connection_t* x = c_->xcb;
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window_;
  ev.type = c_->atom(kMessageType);
  if (ev.type == 0) return false;
  ev.data.data32[0] = static_cast<uint32_t>(messageNumber);
  ev.data.data32[1] = static_cast<uint32_t>(functionId);
  ev.data.data32[2] = static_cast<uint32_t>(resultCode);
  // Event mask 0: delivered to the client that created the window, like a posted message
  // to the window's own thread.
  const auto sent = xcb_send_event_checked(x, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&ev));
  return c_->succeeded(sent) && c_->sync();
}
