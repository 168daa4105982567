/*
 * Routes each message to one prompt: the calling thread's own if set, else the process-wide one,
 * else a stderr prompt built on first use. The showMessage helpers pack their arguments into a
 * PromptRequest and pass it to whatever userPrompt() finds at that moment. The setters keep plain
 * pointers, so an installed prompt must outlive its installation.
 */
#include "platform/UserPrompt.h"

#include <cstdio>

namespace {
StderrPrompt& defaultPrompt() {
  static StderrPrompt p;
  return p;
}
UserPrompt* g_prompt = nullptr;
thread_local UserPrompt* t_prompt = nullptr;
}  // namespace

UserPrompt& userPrompt() {
  if (t_prompt) return *t_prompt;
  return g_prompt ? *g_prompt : defaultPrompt();
}

// Remembers the pointer it replaces, so nested scopes on one thread unwind in reverse order; the
// destructor must run on the same thread.
ScopedThreadUserPrompt::ScopedThreadUserPrompt(UserPrompt* p) : previous_(t_prompt) {
  t_prompt = p;
}
ScopedThreadUserPrompt::~ScopedThreadUserPrompt() { t_prompt = previous_; }

UserPrompt* setUserPrompt(UserPrompt* p) {
  UserPrompt* previous = g_prompt;
  g_prompt = p;
  return previous;
}

PromptResult showMessage(const QString& text, PromptIcon icon, PromptButtons buttons,
                         const QString& title) {
  return userPrompt().show(PromptRequest{title, text, icon, buttons, PromptResult::None});
}

PromptResult showMessageWithDetail(const QString& message, const QString& detail, PromptIcon icon,
                                   PromptButtons buttons, const QString& title) {
  PromptRequest r{title, message, icon, buttons, PromptResult::None};
  r.detail = detail;
  return userPrompt().show(r);
}

PromptResult showSplitMessage(const QString& text, PromptIcon icon, PromptButtons buttons,
                              const QString& title) {
  // Splits at the first "\r" and drops a "\n" right after it: "A\r\nB\rC" gives message "A" and
  // detail "B\rC".
  const qsizetype cut = text.indexOf(QLatin1Char('\r'));
  if (cut < 0) return showMessage(text, icon, buttons, title);
  QString detail = text.mid(cut + 1);
  if (detail.startsWith(QLatin1Char('\n'))) detail.remove(0, 1);
  return showMessageWithDetail(text.left(cut), detail, icon, buttons, title);
}

PromptResult StderrPrompt::show(const PromptRequest& request) {
  QString text = request.text;
  if (!request.detail.isEmpty()) text += QStringLiteral("\r") + request.detail;
  // "\r\n" goes first; replacing the lone "\r" first would turn each pair into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QByteArray out =
      (request.title.isEmpty() ? text : request.title + QStringLiteral(": ") + text).toUtf8();
  std::fprintf(stderr, "%s\n", out.constData());
  switch (request.buttons) {
    case PromptButtons::Ok:
      return PromptResult::Ok;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
      return PromptResult::Cancel;
    case PromptButtons::YesNo:
      return PromptResult::No;
  }
  return PromptResult::Cancel;
}

PromptResult ScriptedPrompt::show(const PromptRequest& request) {
  // Recorded before answering, so requests that get the default answer are in the list too.
  shown.push_back(request);
  if (answers.empty()) return defaultAnswer;
  const PromptResult r = answers.front();
  answers.pop_front();
  return r;
}
