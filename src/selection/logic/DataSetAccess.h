#pragma once
// Whether a data folder's processing status lets this program open it: the rule of the data
// selection dialog, which the wizard's data connection and kaldeo-export apply through the
// export session before they attach, so that every program refuses the same data sets with
// the same words and a refused data set is left exactly as it was.
//
// The status comes from the folder's data information (its information file in stand-alone
// mode, the data list of the data server in client mode). A mark "in use" that this computer
// left behind (a run that was killed) while no process holds the database file any more (the
// embedded engine's lock on the file tells) is stale: it is set free here, with a note in the error
// log, instead of refusing the data set until somebody edits the file by hand.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <string>

enum class TDataSetState {
  Usable,      // free (or in use on a data server that serves several users)
  NotOpened,   // the database could not be opened to read its facts (already reported)
  Damaged,     // marked damaged (status 10)
  Refused,     // another status that forbids the choice: in use, locked, saving, ...
  Unreadable,  // the information could not be established: no files, or an error
};

struct TDataSetVerdict {
  TDataSetState state = TDataSetState::Usable;
  int status = 0;  // the processing status read (after a stale mark was cleared)
  // For Damaged and Refused: the message of the refusal as the dialog shows it (headline, then
  // the lines naming the folder, the operator and, when known, the computer).
  QString headline;
  QStringList lines;
  bool staleCleared = false;  // a stale mark of this computer was set free

  bool usable() const { return state == TDataSetState::Usable; }
  // Headline and lines as one text ("\r" between them), for a plain message.
  QString text() const;
};

// The refusal texts of a processing status (also for the dialog's own status box).
void DataStatusRefusalText(int status, const std::filesystem::path& folder, std::int32_t opCode,
                           const std::string& operatorName, const std::string& computer,
                           QString& headline, QStringList& lines);

// Reads the data information of the folder (system settings' connection mode and host) and
// judges it. Never throws: a failure to read is Unreadable.
TDataSetVerdict JudgeDataSetStatus(const std::filesystem::path& folder);
