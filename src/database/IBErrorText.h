#pragma once
// Japanese explanations of the Firebird server's status codes.
#include <QString>
#include <vector>

// The explanation of a status code, enclosed in full-width parentheses; " " for a code outside
// the table. Two codes are explained only for one SQL code: 335544788 for -901 and
// 336330817 for -902; for any other SQL code they give " " as well.
QString IBErrorText(long code, int sqlCode);

// Every status code of the table, ascending (for tests and diagnostics).
std::vector<long> ibErrorTextCodes();
