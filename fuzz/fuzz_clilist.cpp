// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzCommandLines.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::cliListFile)
