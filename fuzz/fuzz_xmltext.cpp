// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzMain.h"
#include "FuzzXml.h"

KALDEO_FUZZ_TARGET(fuzzcheck::xmlText)
