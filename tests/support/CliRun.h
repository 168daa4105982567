#pragma once
// What a run of kaldeo-export gave back, for the tests that start the program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

struct CliRun {
  int exitCode = -1;
  QString out, err;
};

// Waits for the started program and takes its exit code and output. A run still going after
// timeoutMs is a failure (with the given words) and is killed, never a stuck test run.
inline CliRun finishRun(QProcess& p, int timeoutMs,
                        const char* stillRunning = "kaldeo-export did not end") {
  // waitForFinished says false for a process that has already ended.
  const bool ended = p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
  EXPECT_TRUE(ended) << stillRunning;
  if (!ended) {
    p.kill();
    p.waitForFinished();
  }
  CliRun r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}
