// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzChecksSql.h"
#include "FuzzMain.h"

KALDEO_FUZZ_TARGET(fuzzcheck::namedParams)
