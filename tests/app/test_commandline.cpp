/*
 * Checks how the host's single comma-separated argument becomes a window, a message number, a
 * function id and a target file, and which status comes back when it cannot. A table of argument
 * lists runs through one parameterised test that compares the whole result, so a refused line is
 * also checked for what it leaves in the fields. The splitter that picks one field by number has
 * its own test at the end.
 */
#include <gtest/gtest.h>

#include "app/logic/CommandLine.h"

namespace {

// The table rows fill these members by position, so a member added or moved here must be followed
// in each row.
struct Case {
  const char* name;
  QStringList args;
  TCommandLineStatus status;
  std::uint32_t window;
  std::int32_t message;
  std::int32_t function;
  const char* file;
  bool hasArgument;
};

class CommandLineTable : public ::testing::TestWithParam<Case> {};

// The fields are compared for refusals too. A bad message number also drops a good window:
// "12,x,5,f" expects window 0, while "12,34,five,f" keeps 12 and 34.
TEST_P(CommandLineTable, ParsesFieldsOrRefuses) {
  const Case& c = GetParam();
  const TCommandLineParse r = ParseCommandLine(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.line.hostWindow, c.window);
  EXPECT_EQ(r.line.messageNumber, c.message);
  EXPECT_EQ(r.line.functionId, c.function);
  EXPECT_EQ(r.line.hostTargetFile, QString::fromUtf8(c.file));
  EXPECT_EQ(r.line.hasArgument, c.hasArgument);
}

using S = TCommandLineStatus;
// The limits are those of the field types: 4294967295 still fits the unsigned window and
// 4294967296 is refused, as is 2147483648 for the signed message number. One empty argument counts
// as an argument; two arguments are refused before any field is read into the result.
const Case kCases[] = {
    {"none", {}, S::None, 0, 0, 0, "", false},
    {"four_fields",
     {"4194305,49374,5,/home/u/出力/chukan.xml"},
     S::Host,
     4194305,
     49374,
     5,
     "/home/u/出力/chukan.xml",
     true},
    {"file_missing", {"12,34,5"}, S::Host, 12, 34, 5, "", true},
    {"file_empty_trailing_comma", {"12,34,5,"}, S::Host, 12, 34, 5, "", true},
    // No quoting: a fifth field is simply not read.
    {"fifth_field_ignored", {"12,34,5,/tmp/a,b.xml"}, S::Host, 12, 34, 5, "/tmp/a", true},
    {"window_zero", {"0,0,5,/tmp/x.xml"}, S::Host, 0, 0, 5, "/tmp/x.xml", true},
    {"negative_message", {"7,-1,5,f"}, S::Host, 7, -1, 5, "f", true},
    {"largest_window", {"4294967295,1,2,f"}, S::Host, 4294967295u, 1, 2, "f", true},
    // Fields 1 to 3 must be decimal numbers.
    {"window_missing", {""}, S::NotNumeric, 0, 0, 0, "", true},
    {"only_window", {"12"}, S::NotNumeric, 0, 0, 0, "", true},
    {"window_text", {"abc,1,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    {"window_hex", {"0x1a,1,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    {"window_negative", {"-3,1,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    {"window_too_large", {"4294967296,1,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    {"message_text", {"12,x,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    {"message_too_large", {"12,2147483648,5,f"}, S::NotNumeric, 0, 0, 0, "", true},
    // The host can still be told: window and message number are known.
    {"function_text", {"12,34,five,f"}, S::NotNumeric, 12, 34, 0, "", true},
    {"function_fraction", {"12,34,5.0,f"}, S::NotNumeric, 12, 34, 0, "", true},
    {"two_arguments", {"12,34,5,f", "x"}, S::TooManyArguments, 0, 0, 0, "", false},
    {"two_empty_arguments", {"", ""}, S::TooManyArguments, 0, 0, 0, "", false},
};

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Fields count from 1. Number 0 and a number past the end give an empty text, the same as a field
// that is there but empty, and CR LF counts as one separator.
TEST(CommandLineField, NthLineAfterCommasBecameLineBreaks) {
  EXPECT_EQ(CommandLineField("a,b,c,d", 4), "d");
  EXPECT_EQ(CommandLineField("a,,c", 2), "");
  EXPECT_EQ(CommandLineField("a,b", 3), "");
  EXPECT_EQ(CommandLineField("a\r\nb,c", 2), "b");  // a line break inside also separates
  EXPECT_EQ(CommandLineField("a,b", 0), "");
}

}  // namespace
