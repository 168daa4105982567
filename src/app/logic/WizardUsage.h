#pragma once
// The wizard's own options. A host starts the wizard with one argument of four fields that
// never starts with "--", so "--help" and "--version" are answered on standard output before
// the command line is read as a host's, and before anything graphical starts.
#include <QStringList>
#include <cstdio>
#include <optional>

namespace usage {
struct Doc;
}

// The usage of kaldeo-wizard in both languages (the manual pages are made from it).
const usage::Doc& WizardUsageDoc();
QString WizardUsage();

// Answers --help and --version and refuses any other "--" argument (on standard error, not
// in a box: nobody but a user at a terminal writes one). nullopt when the arguments (without
// the program name) are for the wizard itself; else the exit code.
std::optional<int> AnswerWizardOptions(const QStringList& args, const char* version,
                                       std::FILE* out = stdout, std::FILE* err = stderr);
