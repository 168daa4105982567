/*
 * Checks which server errors count as a lost connection. A table of error code lists, each with
 * its expected verdict, is turned into FbError objects and passed to isLostConnection; a second
 * test walks the library's own code table and tries each code alone. Both need only error objects,
 * so no database is opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firebird/FbError.h"

namespace {

struct Case {
  const char* what;
  // The position does not matter: 335544726 counts as lost on its own and also behind 335544569.
  // An empty list stands for an error without a server code and must not count.
  std::vector<long> codes;
  bool lost;
};

class LostConnectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(LostConnectionTest, ClassifiesTheWholeStatusVector) {
  const Case& c = GetParam();
  // Lost and other rows alike carry -902, so that number cannot decide the verdict.
  EXPECT_EQ(fb::isLostConnection(fb::FbError(c.codes, -902, c.what)), c.lost) << c.what;
}

// Status vectors as the client library reports them (gds codes only, in order).
INSTANTIATE_TEST_SUITE_P(
    Vectors, LostConnectionTest,
    ::testing::Values(Case{"no server listening at logon", {335544721, 335544722}, true},
                      Case{"server killed during a fetch", {335544726}, true},
                      Case{"write to a restarted server", {335544721, 335544727}, true},
                      Case{"write error alone", {335544727}, true},
                      Case{"connection lost to database", {335544741}, true},
                      Case{"attachment ended by the server", {335544856}, true},
                      Case{"local link to the engine lost", {335544648}, true},
                      Case{"server shut down", {335544971}, true},
                      Case{"lost link behind a wrapping error", {335544569, 335544726}, true},
                      Case{"database shut down: the attach is refused", {335544528}, false},
                      Case{"database shutdown in progress", {335544506}, false},
                      Case{"operation cancelled", {335544794}, false},
                      Case{"invalid handle, a fault on this side", {335544324}, false},
                      Case{"missing file", {335544344}, false},
                      Case{"lock conflict", {335544345, 335544336}, false},
                      Case{"internal consistency check", {335544333}, false},
                      Case{"login refused", {335544472}, false},
                      Case{"client-side check", {}, false}));

TEST(LostConnection, ACodeOfTheTableIsNotMatchedByNumbersNearIt) {
  for (long code : fb::lostConnectionCodes) {
    EXPECT_TRUE(fb::isLostConnection(fb::FbError(code, -902, "x")));
    // 335544726, for one, becomes 335545726 here; a table holding two codes exactly 1000 apart
    // would fail.
    EXPECT_FALSE(fb::isLostConnection(fb::FbError(code + 1000, -902, "x")));
  }
}

}  // namespace
