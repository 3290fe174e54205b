// Remembered remote-desktop clients: a live client with a window is focused, anything else is
// forgotten so that the next connect starts a new one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/session_guard.h"
#include "platform/process.h"

namespace app {
namespace {

// A child that has ended; reaped or left as a zombie.
pid_t EndedChild(bool reap) {
  pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  if (reap) {
    ::waitpid(pid, nullptr, 0);
  } else {
    // Wait until it is a zombie without reaping it.
    siginfo_t info{};
    ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  }
  return pid;
}

TEST(SessionGuard, FocusesOnlyLiveClientsWithAWindow) {
  bool hasWindow = true;
  std::vector<int> asked;
  SessionGuard guard([&](int pid) {
    asked.push_back(pid);
    return hasWindow;
  });
  EXPECT_FALSE(guard.TryFocus("c:1", "desk"));

  guard.Remember("c:1", ::getpid(), "desk");
  EXPECT_TRUE(guard.TryFocus("c:1", "another title"));
  EXPECT_EQ(asked, std::vector<int>{::getpid()});

  // Running but without a visible window: forgotten, even once the window shows again.
  hasWindow = false;
  EXPECT_FALSE(guard.TryFocus("c:1", "desk"));
  hasWindow = true;
  EXPECT_FALSE(guard.TryFocus("c:1", "desk"));

  // A later Remember replaces the entry.
  guard.Remember("c:2", 0, "unknown pid");
  EXPECT_FALSE(guard.TryFocus("c:2", ""));
  guard.Remember("c:2", ::getpid(), "x");
  EXPECT_TRUE(guard.TryFocus("c:2", ""));
}

TEST(SessionGuard, EndedClientsAreGone) {
  SessionGuard guard([](int) { return true; });
  pid_t reaped = EndedChild(true), zombie = EndedChild(false);
  EXPECT_FALSE(platform::ProcessAlive(reaped));
  EXPECT_FALSE(platform::ProcessAlive(zombie));
  EXPECT_TRUE(platform::ProcessAlive(::getpid()));
  EXPECT_FALSE(platform::ProcessAlive(0));
  EXPECT_FALSE(platform::ProcessAlive(-1));
  guard.Remember("c:3", reaped, "a");
  guard.Remember("c:4", zombie, "b");
  EXPECT_FALSE(guard.TryFocus("c:3", "a"));
  EXPECT_FALSE(guard.TryFocus("c:4", "b"));
  ::waitpid(zombie, nullptr, 0);
}

}  // namespace
}  // namespace app
