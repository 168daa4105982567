#pragma once
// The targets of a kaldeo-export run, checked before anything is exported: a run that would
// overwrite a database, a settings file or a device, or write two data sets into one file
// (the second silently replacing the first), does nothing at all.
#include <QString>
#include <vector>

#include "cli/CliOptions.h"

struct TOutputTargetPlaces;

// The file a target's --out is written to: absolute and lexically clean, as the export
// itself takes it.
std::filesystem::path WrittenTargetPath(const std::filesystem::path& out);

// Checks every target by its name and folder (TargetNameProblem), then with the shared target
// check, with the data folders of all targets of the run protected besides places, and against the
// targets before it after links, "." and
// ".." are resolved. Shows one message for each refusal. Returns an empty vector when every
// target may be written; otherwise one short reason per target for the outcome table (the
// accepted ones say that the run was not started). Linear in the number of targets; a stop
// signal ends it (platform::StopRequested).
std::vector<QString> RefuseUnsafeTargets(const std::vector<TExportTarget>& targets,
                                         TOutputTargetPlaces places);

// The report file of --report: the shared target check, and it must be none of the run's
// intermediate files. An existing file is replaced only when it is empty or an earlier
// report (never an intermediate file or anything else). Shows the refusal; true when the
// report may be written.
bool ReportTargetAccepted(const std::filesystem::path& report,
                          const std::vector<TExportTarget>& targets, TOutputTargetPlaces places);
