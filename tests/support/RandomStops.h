#pragma once
// SIGTERM at random moments of whole runs of kaldeo-export, for the tests that start the
// program (KALDEO_EXPORT_EXE names it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "CliRun.h"

// Runs the tool with env and args twice to learn how long a run takes, then `trials` times
// with SIGTERM at a random moment from its start to its end (every other trial in the run's
// last part, where its give-back and clean-up lie). Every run ends either done (exit 0) or
// stopped (128 + the signal, in its own words), never as a failure of the step that the stop's
// cancel cut short, and leaves no logon entry (logonEntries). settled() runs once after the
// two whole runs (to take what every trial must leave as it found it); after each trial,
// check(run, stopped) looks at what it left, and on a failure errorLog is printed. The seed is
// printed; KALDEO_TEST_SEED repeats a run.
inline void stopAtRandomMoments(const QProcessEnvironment& env, const QStringList& args, int trials,
                                const std::function<int()>& logonEntries,
                                const std::filesystem::path& errorLog,
                                const std::function<void()>& settled,
                                const std::function<void(const CliRun&, bool)>& check) {
  const char* seedText = std::getenv("KALDEO_TEST_SEED");
  const std::uint32_t seed = seedText && *seedText ? static_cast<std::uint32_t>(std::atol(seedText))
                                                   : std::random_device()();
  SCOPED_TRACE("KALDEO_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const auto timedRun = [&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    EXPECT_TRUE(p.waitForStarted());
    return finishRun(p, 120000).exitCode;
  };
  ASSERT_EQ(timedRun(), 0);
  // The length of a run as the trials see it: the first run of a process warms the caches.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(timedRun(), 0);
  const long length = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count());
  settled();
  int stopped = 0;
  for (int trial = 0; trial < trials && !::testing::Test::HasFailure(); ++trial) {
    const long delay =
        std::uniform_int_distribution<long>(trial % 2 ? length * 3 / 5 : 0, length)(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", SIGTERM after " + std::to_string(delay) +
                 " ms");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    ASSERT_TRUE(p.waitForStarted());
    p.waitForFinished(static_cast<int>(delay));
    if (p.state() == QProcess::Running) ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const CliRun r = finishRun(p, 120000);
    bool wasStopped = false;
    if (p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGTERM) {
      // Still loading, before main took the signals over: nothing was done yet.
    } else if (r.exitCode == 128 + SIGTERM) {
      ++stopped;
      wasStopped = true;
      EXPECT_TRUE(r.err.contains(QStringLiteral("処理を中断しました（SIGTERM）")))
          << r.err.toStdString();
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("失敗"))) << r.err.toStdString();
    EXPECT_EQ(logonEntries(), 0);
    check(r, wasStopped);
    if (::testing::Test::HasFailure()) {
      std::ifstream in(errorLog, std::ios::binary);
      std::cout << errorLog.string() << ":\n"
                << std::string(std::istreambuf_iterator<char>(in), {}) << "\n";
    }
  }
  std::cout << "random stops: " << stopped << " of " << trials
            << " came before the run's end (seed " << seed << ")\n";
}
