// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzChecksXml.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::xmlText)
