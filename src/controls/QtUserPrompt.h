#pragma once
// The GUI's answer to the lower layers' UserPrompt: a Qt message box with Japanese button
// captions, the icon of the request, and "\r" line breaks turned into real ones. The
// application installs one at start (setUserPrompt). A queued DialogAnswers answer is used
// without showing anything, so tests of screens above never block.
#include "platform/UserPrompt.h"

#include <QString>
#include <functional>

// The application's title, which message boxes without a title of their own carry (the
// VCL's Application.Title). Kept apart from Qt's application display name on purpose: under
// X11 Qt appends the display name to every window title ("接続中 — ..."), and this program's
// windows must carry exactly their own captions. Until set, the application's name.
void setApplicationTitle(const QString& title);
QString applicationTitle();

class QWidget;

// Ends every modal window's own event loop (message boxes, dialogs), the innermost first,
// up to `keep`: after a stop signal nobody may be there to answer them, and the run cannot
// close while one of them waits. Stops at a window that refuses to go.
void closeModalWindows(const QWidget* keep = nullptr);

class QtUserPrompt : public UserPrompt {
 public:
  PromptResult show(const PromptRequest& request) override;
  // Quits the event loop once control returns to it (or calls the handler set below).
  void requestTerminate() override;
  void setTerminateHandler(std::function<void()> handler) { terminate_ = std::move(handler); }
  bool terminateRequested() const { return terminateRequested_; }

 private:
  std::function<void()> terminate_;
  bool terminateRequested_ = false;
};
