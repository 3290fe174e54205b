#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

// The handler's only job: one byte into a pipe the waiting thread reads.
int wakePipe[2] = {-1, -1};
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnTermination(int) {
  stopping.store(true, std::memory_order_relaxed);
  int saved = errno;
  char c = 1;
  [[maybe_unused]] auto n = ::write(wakePipe[1], &c, 1);
  errno = saved;
}

}  // namespace

void CatchTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) return;
    // A full pipe already says "end": the handler never blocks.
    ::fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnTermination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  });
  // A page that goes away mid-response must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

void WaitForTerminationSignal() {
  char c = 0;
  while (::read(wakePipe[0], &c, 1) < 0 && errno == EINTR) {
  }
}

void RequestStop() { stopping.store(true, std::memory_order_relaxed); }

bool StopRequested() { return stopping.load(std::memory_order_relaxed); }

}  // namespace platform
