#pragma once
// What the dbquery tests read of their own process: the test run's environment (the servers'
// addresses) and the peak resident memory so far.
#include <sys/resource.h>

#include <cstdlib>
#include <string>

namespace dbquery::testing {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline long peakRSSMegabytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace dbquery::testing
