#pragma once
// The one check a data set passes before it goes back to its share, in the wizard and in
// kaldeo-export alike. The share holds the office's only other copy of the books: a local
// copy that cannot be opened, or that the data check finds damaged, must never replace it.
#include <QString>
#include <filesystem>

class TDM;
class ISharedDataExchange;

struct TStoreBackVerdict {
  bool sound = true;
  QString reason;   // why not, with the folder, for the message and the report
  QString message;  // the whole message to show: what happened and what to do
};

// The data set of folder and each of its merged or distributed member data sets: already
// marked damaged, not attachable, or failing the data check (run whatever the data-check
// setting says, quiet) makes it unsound. The data check marks what it finds damaged.
TStoreBackVerdict CheckBeforeStoreBack(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                       const std::filesystem::path& folder);
