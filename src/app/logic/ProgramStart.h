#pragma once
// The start both front ends make once their own entry (command line, start locks) has let
// them in: AppInfo.ini, the job with the settings it remembers and the product version gate,
// then the environment and the data module with what the data module calls back (the data
// information writer, the data check before a store back). The wizard and kaldeo-export
// refuse with the same texts.
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

class TUtiwakesyoDataExport;

struct TJobStart {
  std::unique_ptr<TUtiwakesyoDataExport> job;  // null when refused
  QString refusal;                             // the message to show; the program ends
  QString reason;                              // a short text for kaldeo-export's table
  bool ok() const { return job != nullptr; }
};

// Reads AppInfo.ini from the program folder and publishes it, makes the job of the program
// at programPath (hostFunctionId and hostTargetFile from the host's command line, 0 and empty
// without one) and checks the installed product's version against the job's minimum.
TJobStart StartJob(const std::filesystem::path& programPath, int hostFunctionId,
                   const QString& hostTargetFile);

struct TDataModuleStart {
  bool ok = false;
  QString message;  // the start-up failure both programs show
  QString detail;   // what failed underneath, for a front end that can say more
};

// The environment, then the data module with its callbacks. afterEnvironment runs between
// the two (the wizard gives the application its caption there). Pair with EndDataModule.
TDataModuleStart StartDataModule(const std::function<void()>& afterEnvironment = {});
// Lets the data module go (every attachment closed); never throws.
void EndDataModule();
