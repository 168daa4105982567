// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzChecksCommandLines.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::wizardCommandLine)
