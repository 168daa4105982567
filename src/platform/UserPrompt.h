#pragma once
// The one way a layer below the widgets talks to the person at the keyboard: error boxes,
// questions, and the request to end the application. The GUI installs message boxes, the
// command-line tool installs a stderr implementation (questions are refused), tests install
// a scripted answerer. Texts use "\r" as line break, as the product's messages do.
#include <QString>
#include <deque>
#include <vector>

enum class PromptIcon { None, Error, Warning, Information, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
// Numbered like the Windows modal results the product's code compares against.
enum class PromptResult { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct PromptRequest {
  QString title;  // empty: the application's title
  QString text;
  PromptIcon icon = PromptIcon::Information;
  PromptButtons buttons = PromptButtons::Ok;
  PromptResult defaultButton = PromptResult::None;  // None: the first button
  // Lines under the message ("\r" between them): a message with its detail, which the GUI
  // shows line by line in the framework's line box. Empty for a plain message.
  QString detail;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  virtual PromptResult show(const PromptRequest& request) = 0;
  // Ask the application to end once the current operation has run to its end.
  virtual void requestTerminate() = 0;
};

// The calling thread's prompt (ScopedThreadUserPrompt), else the process-wide one. Until one
// is installed, a stderr prompt answers (questions get the refusing answer: Cancel or No).
UserPrompt& userPrompt();
// Installs p (not owned; nullptr restores the stderr prompt). Returns the previous one.
UserPrompt* setUserPrompt(UserPrompt* p);

// Convenience wrappers.
PromptResult showMessage(const QString& text, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok, const QString& title = {});

// A message line and its detail lines (the product's two-part messages).
PromptResult showMessageWithDetail(const QString& message, const QString& detail, PromptIcon icon,
                                   PromptButtons buttons = PromptButtons::Ok,
                                   const QString& title = {});
// The same for a text whose first line is the message and the rest its detail.
PromptResult showSplitMessage(const QString& text, PromptIcon icon,
                              PromptButtons buttons = PromptButtons::Ok, const QString& title = {});

// Writes each message to stderr; questions are refused. Used by the command-line tool.
class StderrPrompt : public UserPrompt {
 public:
  PromptResult show(const PromptRequest& request) override;
  void requestTerminate() override { terminateRequested = true; }
  bool terminateRequested = false;
};

// For tests: records every request and answers from a queue (default answer when empty).
class ScriptedPrompt : public UserPrompt {
 public:
  PromptResult show(const PromptRequest& request) override;
  void requestTerminate() override { ++terminateRequests; }

  std::vector<PromptRequest> shown;
  std::deque<PromptResult> answers;
  PromptResult defaultAnswer = PromptResult::Ok;
  int terminateRequests = 0;
};

// Installs a prompt for the lifetime of a scope (tests, the command-line tool).
class ScopedUserPrompt {
 public:
  explicit ScopedUserPrompt(UserPrompt* p) : previous_(setUserPrompt(p)) {}
  ~ScopedUserPrompt() { setUserPrompt(previous_); }
  ScopedUserPrompt(const ScopedUserPrompt&) = delete;
  ScopedUserPrompt& operator=(const ScopedUserPrompt&) = delete;

 private:
  UserPrompt* previous_;
};

// Makes p the calling thread's prompt for the scope's lifetime: work that runs on a thread of
// its own hands its questions to the thread that may show them.
class ScopedThreadUserPrompt {
 public:
  explicit ScopedThreadUserPrompt(UserPrompt* p);
  ~ScopedThreadUserPrompt();
  ScopedThreadUserPrompt(const ScopedThreadUserPrompt&) = delete;
  ScopedThreadUserPrompt& operator=(const ScopedThreadUserPrompt&) = delete;

 private:
  UserPrompt* previous_;
};
