/*
 * Answers each status code with one blank and lists no codes.
 */
#include "database/IBErrorText.h"

QString IBErrorText(long, int) { return QStringLiteral(" "); }

std::vector<long> ibErrorTextCodes() { return {}; }
