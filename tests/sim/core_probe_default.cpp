/*
 * Returns true only if __cpp_exceptions is defined when this unit compiles.
 */
#include "tests/sim/core_probe.h"

bool default_core_has_exceptions() {
#ifdef __cpp_exceptions
  return true;
#else
  return false;
#endif
}
