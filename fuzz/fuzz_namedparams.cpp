// libFuzzer target; built and run by scripts/fuzz.sh.
#include "FuzzMain.h"
#include "FuzzSql.h"

KALDEO_FUZZ_TARGET(fuzzcheck::namedParams)
