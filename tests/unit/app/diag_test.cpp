// The diagnostic log: line format, the bounded queue under a stalled disk, the limited call.
// Each case runs in a fresh child process, since the log is opened once per process.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/diag.h"

namespace {

namespace fs = std::filesystem;

fs::path TempPath(const char* stem) {
  std::random_device rd;
  return fs::temp_directory_path() / (std::string(stem) + std::to_string(rd()));
}

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int FormatScenario(const fs::path& log) {
  app::diag::OpenAt(log.string());
  app::diag::Logf("hello {}={}", "k", 1);
  app::diag::Flush();
  std::ifstream in(log);
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  bool ok =
      std::regex_match(header, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ==== diag open pid=\d+ .* ====)")) &&
      std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} hello k=1)"));
  return ok ? 0 : 1;
}

TEST_F(DiagTest, LinesCarryLocalTimeWithMilliseconds) {
  fs::path log = TempPath("diag-format-");
  EXPECT_EXIT(std::_Exit(FormatScenario(log)), ::testing::ExitedWithCode(0), "");
  fs::remove(log);
}

int StalledScenario(const fs::path& fifo) {
  app::diag::OpenAt(fifo.string());
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5000; ++i) app::diag::Logf("burst {}", i);
  auto took = std::chrono::steady_clock::now() - start;
  // Everything beyond the queue's capacity was dropped (the writer writes its header line itself).
  bool dropped = app::diag::Dropped() == 5000 - app::diag::kQueueCapacity;
  bool fast = took < std::chrono::seconds(2);
  return dropped && fast ? 0 : 1;
}

TEST_F(DiagTest, StalledDiskDropsTheExcessWithoutSlowingCallers) {
  // A FIFO nobody reads stands in for a disk that does not answer: the writer blocks on it.
  fs::path fifo = TempPath("diag-fifo-");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(std::_Exit(StalledScenario(fifo)), ::testing::ExitedWithCode(0), "");
  fs::remove(fifo);
}

int UnopenableScenario(const fs::path& log) {
  app::diag::OpenAt(log.string());
  app::diag::Log("lost");
  auto start = std::chrono::steady_clock::now();
  app::diag::Flush();
  app::diag::Log("lost too");
  app::diag::Flush();
  auto took = std::chrono::steady_clock::now() - start;
  return took < std::chrono::seconds(1) && app::diag::Dropped() == 3 ? 0 : 1;
}

TEST_F(DiagTest, UnopenableLogDoesNotHoldUpFlush) {
  // The folder does not exist, so the file cannot be opened; exits flush the log and must not wait.
  fs::path log = TempPath("diag-missing-") / "diag.log";
  EXPECT_EXIT(std::_Exit(UnopenableScenario(log)), ::testing::ExitedWithCode(0), "");
}

int LimitedScenario(const fs::path& log) {
  app::diag::OpenAt(log.string());
  bool quick = app::diag::LimitedCall("Quick", std::chrono::milliseconds(500), [] {});
  bool cleanBefore = !app::diag::WebviewBad().load();
  auto start = std::chrono::steady_clock::now();
  bool slow = app::diag::LimitedCall("WindowShow", std::chrono::milliseconds(200),
                                     [] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  auto took = std::chrono::steady_clock::now() - start;
  app::diag::Flush();
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  bool logged = all.find("TIMEOUT WindowShow after 200ms (webviewBad=1)") != std::string::npos;
  bool ok = quick && cleanBefore && !slow && app::diag::WebviewBad().load() && logged && took < std::chrono::seconds(1);
  return ok ? 0 : 1;
}

TEST_F(DiagTest, LimitedCallTimesOutAndMarksTheWebView) {
  fs::path log = TempPath("diag-limited-");
  EXPECT_EXIT(std::_Exit(LimitedScenario(log)), ::testing::ExitedWithCode(0), "");
  fs::remove(log);
}

}  // namespace
