#pragma once
// What the wizard form is told when it is created: whether the tax-form program (the host)
// started it, and the host's window, message number, function id and target file. The
// entry fills it from the command line; without an argument everything stays empty.
#include <QString>
#include <cstdint>

struct TWizardStartInfo {
  bool hasCommandLine = false;  // one argument of four fields was given
  std::uint32_t hostWindow = 0;
  std::int32_t message = 0;
  std::int32_t functionId = 0;
  QString hostTargetFile;

  // The host chose the file itself: page 4 is removed and no summary block names the file.
  bool startedByHost() const { return hasCommandLine; }
};

// The result code reported to the host.
enum TWizardResult : int { kResultCreated = 0, kResultCancelled = 1, kResultFailed = 2 };
