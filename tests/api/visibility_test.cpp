// The show sequence's wake handshake and recovery, with this test as the page: a short hide asks
// the page to answer, a long one (or no answer) reloads it. The long-hide threshold (30 s) is
// lowered through PELLMOR_RELOAD_AFTER_HIDDEN_MS so no test waits that long.
#include "api/harness.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> kShortThreshold{{"PELLMOR_RELOAD_AFTER_HIDDEN_MS", "1500"}};

// Waits for a line in the diagnostic log (written by its own thread).
bool LogShows(const Sandbox& box, const std::string& text, std::chrono::milliseconds wait = 5s) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    if (box.DiagLog().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(Visibility, ShortHideAsksThePageAndAnAnswerKeepsIt) {
  Sandbox box;
  Process p(box, {}, "", kShortThreshold);
  EventStream events(p), reloads(p);
  p.Ok("HideToTray");
  EXPECT_TRUE(p.Ok("IsHidden").get<bool>());
  p.Ok("ShowWindow");
  EXPECT_FALSE(p.Ok("IsHidden").get<bool>());
  ASSERT_TRUE(events.Next("app:show-window").has_value());
  ASSERT_TRUE(events.Next("app:wake").has_value());
  p.Ok("UIAckWake");
  EXPECT_TRUE(LogShows(box, "recover ack ok"));
  EXPECT_FALSE(reloads.Next("shell:reload", 3s).has_value());
}

TEST(Visibility, UnansweredWakeReloadsThePage) {
  Sandbox box;
  Process p(box, {}, "", kShortThreshold);
  EventStream events(p);
  p.Ok("HideToTray");
  p.Ok("ShowWindow");
  ASSERT_TRUE(events.Next("app:wake").has_value());
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(events.Next("shell:reload").has_value());
  // The page has 1.6 s to answer.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 1400ms);
  EXPECT_TRUE(LogShows(box, "recover ack timeout"));
}

TEST(Visibility, LongHideReloadsWithoutAsking) {
  Sandbox box;
  Process p(box, {}, "", kShortThreshold);
  EventStream reloads(p), wakes(p);
  p.Ok("HideToTray");
  std::this_thread::sleep_for(1800ms);
  p.Ok("ShowWindow");
  EXPECT_TRUE(reloads.Next("shell:reload").has_value());
  EXPECT_FALSE(wakes.Next("app:wake", 2s).has_value());
  EXPECT_TRUE(LogShows(box, "forceReload=true"));
}

TEST(Visibility, SecondShowWithinTheDebounceIsSkipped) {
  Sandbox box;
  Process p(box);
  p.Ok("ShowWindow");
  std::this_thread::sleep_for(500ms);
  p.Ok("ShowWindow");
  EXPECT_TRUE(LogShows(box, "ShowWindow debounce skip"));
}

}  // namespace
}  // namespace apitest
