#pragma once
// Every KALDEO_* environment variable the programs read, in one table: its name, what it
// means, and whether it exists only for the tests. Programs read them through get() and
// never by a name of their own, so this is the whole list (the README's table follows it).
// A variable that is set but empty counts as not set everywhere.
#include <QString>
#include <optional>

namespace envvars {

struct Var {
  const char* name;
  bool testOnly;  // a seam of the tests: a user never sets it
  const char* meaning;
};

// Where the installation lives (read instead of the fixed places of an installed product).
inline constexpr Var kProgramDir{"KALDEO_PROGRAM_DIR", false,
                                 "folder of AppInfo.ini and the program's own files"};
inline constexpr Var kCommonAppData{
    "KALDEO_COMMON_APPDATA", false,
    "folder of the product settings file, the system database and the data sets"};
inline constexpr Var kUserAppData{"KALDEO_USER_APPDATA", false,
                                  "the user's application data folder (error log)"};
inline constexpr Var kDocuments{"KALDEO_DOCUMENTS", false,
                                "the user's documents folder (default place of the files)"};
inline constexpr Var kDesktop{"KALDEO_DESKTOP", false, "the user's desktop folder"};
inline constexpr Var kRegistryFile{"KALDEO_REGISTRY_FILE", false,
                                   "the registry file of the product's machine settings"};
inline constexpr Var kFirebirdLock{"KALDEO_FIREBIRD_LOCK", false,
                                   "the embedded engine's lock folder when FIREBIRD_LOCK is unset"};
inline constexpr Var kComputerName{"KALDEO_COMPUTERNAME", false,
                                   "this computer's name in logon and share marks"};
inline constexpr Var kUserName{"KALDEO_USERNAME", false, "the user's name in the data marks"};
// The database login of the product's servers, where an installation uses another one.
inline constexpr Var kDbUser{"KALDEO_DB_USER", false, "database account of the product"};
inline constexpr Var kDbPassword{"KALDEO_DB_PASSWORD", false, "its password (never logged)"};
// kaldeo-export's operator.
inline constexpr Var kOperator{"KALDEO_OPERATOR", false, "kaldeo-export's operator code"};
inline constexpr Var kPassword{"KALDEO_PASSWORD", false,
                               "kaldeo-export's operator password (else standard input)"};
// Helper programs.
inline constexpr Var kFbCheck{"KALDEO_FBCHECK", false, "the data check helper program"};
inline constexpr Var kGbak{"KALDEO_GBAK", false, "the backup tool of the rebuild"};
// Handed from a program to its data check child, never on its command line.
inline constexpr Var kFbUser{"KALDEO_FB_USER", false, "the data check child's account"};
inline constexpr Var kFbPassword{"KALDEO_FB_PASSWORD", false, "the data check child's password"};
// Test seams.
inline constexpr Var kMountInfo{"KALDEO_MOUNTINFO", true, "a mount table read for the real one"};
inline constexpr Var kStopAt{"KALDEO_TEST_STOP_AT", true,
                             "ends the process at the named step of a share exchange"};
inline constexpr Var kStopCopyAfter{"KALDEO_TEST_STOP_COPY_AFTER", true,
                                    "ends a copy after so many bytes"};
inline constexpr Var kShareLockWaitMs{"KALDEO_TEST_SHARE_LOCK_WAIT_MS", true,
                                      "how long a share lock is waited for"};
inline constexpr Var kPauseAtRow{"KALDEO_TEST_PAUSE_AT_ROW", true,
                                 "holds the trial balance's read at this row"};
inline constexpr Var kPauseAt{"KALDEO_TEST_PAUSE_AT", true, "holds the run at the named point"};
inline constexpr Var kPauseFile{"KALDEO_TEST_PAUSE_FILE", true,
                                "the file a held run creates and waits to see removed"};
inline constexpr Var kFirstPaintExit{"KALDEO_FIRST_PAINT_EXIT", true,
                                     "the wizard ends after its first paint, saying when"};

inline constexpr const Var* kAll[] = {
    &kProgramDir,      &kCommonAppData, &kUserAppData,  &kDocuments, &kDesktop,
    &kRegistryFile,    &kFirebirdLock,  &kComputerName, &kUserName,  &kDbUser,
    &kDbPassword,      &kOperator,      &kPassword,     &kFbCheck,   &kGbak,
    &kFbUser,          &kFbPassword,    &kMountInfo,    &kStopAt,    &kStopCopyAfter,
    &kShareLockWaitMs, &kPauseAtRow,    &kPauseAt,      &kPauseFile, &kFirstPaintExit,
};

// The raw value, nullptr when unset or empty.
const char* get(const Var& v);
// The value as text (the locale's encoding), nullopt when unset or empty.
std::optional<QString> text(const Var& v);

}  // namespace envvars
