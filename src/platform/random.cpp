/*
 * Fills a string with n random bytes from the kernel, repeating getrandom until it is full, and
 * throws rather than return a partial result.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace platform {

std::string SecureRandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");  // no entropy source: nothing safe to do
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

}  // namespace platform
