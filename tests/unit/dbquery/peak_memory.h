#pragma once
// The peak resident memory of the test process so far.
#include <sys/resource.h>

namespace dbquery::testing {

inline long peakRSSMegabytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace dbquery::testing
