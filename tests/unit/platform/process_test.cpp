// Started programs: the signal state they begin with, read from the kernel's view of the child.
#include "platform/process.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string StatusLine(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

unsigned long long SignalSet(int pid, const std::string& key) {
  std::string hex = StatusLine(pid, key);
  return hex.empty() ? ~0ULL : std::stoull(hex, nullptr, 16);
}

TEST(Process, StartedProgramsGetDefaultSignalMaskAndDispositions) {
  // The running program ignores SIGPIPE, and a thread may hold signals back while it writes to a
  // pipe; set both up here.
  sigset_t saved, held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &held, &saved);
  auto savedPipe = std::signal(SIGPIPE, SIG_IGN);

  auto started = platform::Start("sleep", {"30"});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  std::signal(SIGPIPE, savedPipe);
  ASSERT_TRUE(started) << started.error().message;
  const int pid = *started;
  // Bit n-1 stands for signal n. The C library's spawn leaves its own two internal signals (32, 33)
  // ignored in every child; every other signal must be unblocked and at its default.
  const unsigned long long glibcInternal = 3ULL << 31;
  EXPECT_EQ(SignalSet(pid, "SigBlk"), 0u);
  EXPECT_EQ(SignalSet(pid, "SigIgn") & ~glibcInternal, 0u)
      << "SIGPIPE (bit 12) or another signal is still ignored: " << StatusLine(pid, "SigIgn");

  // What users see: the program ends on an ordinary kill.
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 250 && platform::ProcessAlive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool ended = !platform::ProcessAlive(pid);
  if (!ended) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ended) << "SIGTERM did not end the started program";
}

}  // namespace
