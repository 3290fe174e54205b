// Showing and hiding the main window, and the wake handshake that tells whether its page
// survived the time it was hidden.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/diag.h"
#include "platform/x11_windows.h"

namespace app {

using std::chrono::milliseconds;

namespace {
constexpr auto kShowDebounce = milliseconds(900);
constexpr auto kWindowCallLimit = std::chrono::seconds(2);
constexpr auto kReloadLimit = std::chrono::seconds(3);
constexpr auto kAckWait = milliseconds(1600);
constexpr auto kAckPoll = milliseconds(40);

int64_t Millis(int64_t nanos) { return nanos / 1'000'000; }
}  // namespace

int64_t NowNano() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

milliseconds ReloadAfterHidden() {
  static const milliseconds value = [] {
    const char* env = std::getenv("PELLMOR_RELOAD_AFTER_HIDDEN_MS");
    long long ms = env ? std::atoll(env) : 0;
    return ms > 0 ? milliseconds(ms) : milliseconds(30'000);
  }();
  return value;
}

void App::ShowWindow() {
  int64_t now = NowNano();
  int64_t last = lastShowNano_;
  if (last > 0 && now - last < std::chrono::nanoseconds(kShowDebounce).count()) {
    diag::Log("ShowWindow debounce skip");
    return;
  }
  bool idle = false;
  if (!showBusy_.compare_exchange_strong(idle, true)) {
    diag::Log("ShowWindow busy skip");
    return;
  }
  lastShowNano_ = now;
  int64_t hiddenAt = hiddenAtNano_.exchange(0);
  milliseconds hiddenFor(hiddenAt > 0 ? Millis(now - hiddenAt) : 0);
  hidden_ = false;
  diag::Logf("ShowWindow begin hiddenFor={}ms webviewBad={}", hiddenFor.count(), diag::WebviewBad().load());

  if (auto c = ctx()) {
    c->Emit("app:show-window");
    bool ok = diag::LimitedCall("WindowShow", kWindowCallLimit, [c] {
      c->Show();
      c->Unminimise();
    });
    diag::Logf("ShowWindow shown ok={}", ok);
  }

  // Window managers may refuse a raise that arrives while the window is still being mapped:
  // it is forced twice, then shown once more, before the page is checked.
  std::thread([this, hiddenFor] {
    struct ClearBusy {
      std::atomic<bool>& busy;
      ~ClearBusy() { busy = false; }
    } clear{showBusy_};
    std::this_thread::sleep_for(milliseconds(30));
    forceWindowToFront();
    std::this_thread::sleep_for(milliseconds(80));
    forceWindowToFront();
    if (auto c = ctx()) {
      diag::LimitedCall("WindowShow-retry", kWindowCallLimit, [c] {
        c->Show();
        c->Unminimise();
      });
    }
    recoverAfterShow(hiddenFor);
  }).detach();
}

void App::forceWindowToFront() { platform::ActivateWindowByTitle(WindowOptions().title); }

// A page that was hidden long, or whose view stopped answering, is reloaded outright; otherwise
// it is asked to say it is alive and reloaded when it does not.
void App::recoverAfterShow(milliseconds hiddenFor) {
  auto c = ctx();
  if (!c) return;
  bool forceReload = diag::WebviewBad() || hiddenFor >= ReloadAfterHidden();
  diag::Logf("recover begin hiddenFor={}ms forceReload={}", hiddenFor.count(), forceReload);
  auto reload = [c] { return diag::LimitedCall("WindowReloadApp", kReloadLimit, [c] { c->Reload(); }); };
  if (forceReload) {
    std::this_thread::sleep_for(milliseconds(150));
    bool ok = reload();
    if (ok) diag::WebviewBad() = false;
    diag::Logf("recover forceReload done ok={}", ok);
    return;
  }
  int64_t before = wakeAckNano_;
  c->Emit("app:wake");
  for (auto waited = milliseconds(0); waited < kAckWait; waited += kAckPoll) {
    std::this_thread::sleep_for(kAckPoll);
    if (wakeAckNano_ != before) {
      diag::Log("recover ack ok");
      return;
    }
  }
  diag::Log("recover ack timeout → ReloadApp");
  bool ok = reload();
  if (ok) diag::WebviewBad() = false;
  diag::Logf("recover ReloadApp done ok={}", ok);
}

void App::HideToTray() {
  diag::Logf("HideToTray begin hasPass={} lockTray={}", hasPass_.load(), lockMinTray_.load());
  if (hasPass_ && lockMinTray_) {
    lockLogged();
    emit("app:locked");
  }
  putAway("WindowHide");
}

void App::putAway(const char* call) {
  auto c = ctx();
  if (c && !c->TrayRegistered()) {
    // Shared: a call past its time limit still finishes later.
    auto minimised = std::make_shared<std::atomic<bool>>(false);
    bool ok = diag::LimitedCall("WindowMinimise", kWindowCallLimit, [c, minimised] { *minimised = c->Minimise(); });
    if (*minimised || !ok) {
      diag::Logf("{}: no tray item, minimised ok={}", call, ok);
      return;
    }
  }
  hidden_ = true;
  hiddenAtNano_ = NowNano();
  if (!c) return;
  c->Emit("app:hide-window");
  bool ok = diag::LimitedCall(call, kWindowCallLimit, [c] { c->Hide(); });
  diag::Logf("{} done ok={}", call, ok);
}

bool App::IsHidden() { return hidden_; }

void App::UIAckWake() {
  wakeAckNano_ = NowNano();
  diag::Log("UIAckWake");
}

}  // namespace app
