// Termination signals: caught through a handler, so nothing is blocked for the programs that
// libraries start for us, and the waiting thread still hears a signal that came early.
#include "platform/signals.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

extern char** environ;

namespace platform {
namespace {

// Bit n-1 of a /proc status mask stands for signal n.
bool InMask(pid_t pid, const std::string& key, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return (std::stoull(line.substr(key.size() + 1), nullptr, 16) >> (sig - 1)) & 1;
  return true;
}

TEST(TerminationSignals, CaughtNotBlockedAndAnEarlySignalIsHeard) {
  CatchTerminationSignals();
  CatchTerminationSignals();  // a second call changes nothing
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
  EXPECT_TRUE(InMask(::getpid(), "SigCgt", SIGTERM));

  // A program started the plain way (as a toolkit would) keeps SIGTERM at its default.
  pid_t child = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  EXPECT_FALSE(InMask(child, "SigBlk", SIGTERM));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  // Raised before anyone waits: the wait still returns.
  ::raise(SIGTERM);
  WaitForTerminationSignal();
}

}  // namespace
}  // namespace platform
