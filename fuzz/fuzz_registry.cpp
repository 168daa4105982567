// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzChecks.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::registryFile)
