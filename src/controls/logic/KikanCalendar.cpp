/*
 * Converts month indexes to slots, stepping over slots 3, 7 and 11: index 5 gives 6.
 */
#include "controls/logic/KikanCalendar.h"

namespace kikan {

int slotOfMonthIndex(int e) {
  if (e >= 0 && e <= 14) return e + e / 3;
  return 15;
}

}  // namespace kikan
