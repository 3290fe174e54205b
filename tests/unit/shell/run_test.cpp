// The served shell's lifetime: a context kept by a thread stays safe to call after Run returns.
// Each case runs in its own child process, since Run blocks signals and serves a port.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace {

int KeptContextScenario() {
  ::setenv("PELLMOR_SHELL", "headless", 1);
  shell::Registry registry;
  std::shared_ptr<shell::Context> kept;
  int closes = 0;
  {
    shell::Options options;
    options.role = "main";
    options.registry = &registry;
    options.hooks.startup = [&](std::shared_ptr<shell::Context> c) {
      kept = c;
      c->Quit();
    };
    options.hooks.beforeClose = [&] {
      ++closes;
      return false;
    };
    if (!shell::Run(std::move(options))) return 2;
  }
  // As a watcher or a timed-out window call would, long after the shell has ended.
  auto start = std::chrono::steady_clock::now();
  kept->Emit("app:show-window");
  kept->Quit();
  kept->SetSize(10, 20);
  auto picked = kept->Dialog(shell::DialogKind::OpenFile, "t", "", {});
  bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
  bool cancelled = picked && picked->empty();
  bool sized = kept->Size() == std::pair<int, int>{10, 20};
  return quick && cancelled && sized && closes == 1 ? 0 : 1;
}

TEST(ShellRun, ContextKeptPastRunStaysSafeAndInert) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(KeptContextScenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
