#pragma once
// Opening and closing the company data set of an export, for the wizard and kaldeo-export
// alike: the processing status by the selection dialog's rule (a refused data set is not
// touched, so a damage mark stays), the attachment, the data set's facts, the operator's
// right and the data version. Whatever fails after the attachment closes it again with the
// data information written, so the data set is free for the next one who chooses it.
//
// Messages are returned, not shown: the wizard asks whether to choose other data after them,
// the command-line tool prints them. A message is empty where the database layer has already
// reported the failure with its detail.
#include <QString>
#include <filesystem>

enum class TOpenFailure {
  None,
  Status,   // the processing status forbids it (damaged, in use, locked, ...)
  Connect,  // the database could not be attached
  Facts,    // attached, but its facts could not be read (e.g. a code type this program lacks)
  Rights,   // the operator has no right to the data set
  Version,  // the data version is below what this program processes
};

struct TOpenOutcome {
  TOpenFailure failure = TOpenFailure::None;
  QString message;      // the refusal both programs show; empty when already reported
  QString reason;       // a short text for the tool's table of outcomes
  QString dataVersion;  // read once the data set is attached and allowed
  bool staleMarkCleared = false;
  bool ok() const { return failure == TOpenFailure::None; }
};

class TDataSetSession {
 public:
  TDataSetSession() = default;
  TDataSetSession(const TDataSetSession&) = delete;
  TDataSetSession& operator=(const TDataSetSession&) = delete;
  ~TDataSetSession();

  // Opens the data set of folder on the system settings' host; minimumVersion is the data
  // version this program needs (the job's). Closes a data set still open first. A step that
  // fails once a stop signal or the user's cancel has come throws platform::StopRequested,
  // with the data set closed again.
  TOpenOutcome Open(const std::filesystem::path& folder, const QString& minimumVersion);
  // Closes the open data set, writing its data information. Does nothing when none is open.
  void Close();

  bool isOpen() const { return open_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool open_ = false;
};
