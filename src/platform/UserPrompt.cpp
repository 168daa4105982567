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

PromptResult StderrPrompt::show(const PromptRequest& request) {
  QString text = request.text;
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
  shown.push_back(request);
  if (answers.empty()) return defaultAnswer;
  const PromptResult r = answers.front();
  answers.pop_front();
  return r;
}
