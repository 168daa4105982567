// The main of every GoogleTest program: the tests, then the Firebird client shut down, so
// that the sanitizer build's leak scan runs in a process whose only threads are ours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firebird/Embedded.h"

namespace {

// After the last test of the program, never in a fixture: the client cannot be started again.
class EngineShutdown : public ::testing::Environment {
 public:
  void TearDown() override { fb::shutdownEngine(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new EngineShutdown);
  return RUN_ALL_TESTS();
}
