// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzMain.h"
#include "FuzzSjisText.h"

KALDEO_FUZZ_TARGET(fuzzcheck::sjisText)
