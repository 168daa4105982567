#pragma once
// The checks of page 4 (the intermediate file) when Next is pressed, and where a name
// typed there is finally written.
#include <QString>
#include <filesystem>

struct TOutputTargetCheck;
class TComDataExport;

enum class TargetFileCheck { Ok, NotSpecified, SystemDriveRoot };

// Empty text, or a text whose file-name part is empty (a folder ending in a delimiter), is
// not specified. From Windows major version 6 on, a file directly in the root of the system
// drive is refused: the folder part with a delimiter added compared exactly with the
// system drive with a delimiter added. Nothing else is checked here; a failure to write is
// reported when the file is made.
TargetFileCheck CheckTargetFile(const QString& text, const QString& systemDrive,
                                int windowsMajorVersion);

// The warning for a refused text ("%s" of the root message replaced by the system drive).
QString TargetFileMessage(TargetFileCheck check, const QString& systemDrive);

// The warning of page 4 for a target the shared target check refused: its message and the
// page's request to choose another file.
QString TargetRefusedMessage(const TOutputTargetCheck& check);

// Why the file a host named on the command line cannot be written (empty when it can): the
// same name and target checks as page 4 and kaldeo-export, said when the wizard starts,
// since a host start has no page on which to choose another file.
QString HostTargetProblem(const TComDataExport& job, const QString& hostFile);

// True when the text names a file without any folder.
bool IsBareFileName(const QString& text);

// The file that is written for the text: a bare file name lies in the default file folder
// (the folder the summary shows), never in whatever the working folder happens to be;
// anything else is used as typed.
QString ResolveTargetFile(const QString& text, const std::filesystem::path& defaultFolder);

// A file name of the chosen data set's own, beside the file it would otherwise replace:
// "<data folder>_<company>_第<term>期.xml", with what a file name cannot hold replaced by "_".
QString OwnTargetFileName(const QString& beside, const QString& dataFolderName,
                          const QString& company, int termNumber);

// Page 4's question before a file of another company is replaced: Yes replaces it, No puts
// the proposed own name into the field, Cancel leaves everything as it was.
QString ReplaceOtherCompanyQuestion(const QString& file, const QString& otherCompany,
                                    const QString& proposal);
