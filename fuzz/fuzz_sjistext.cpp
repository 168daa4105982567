// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzChecksSjisText.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::sjisText)
