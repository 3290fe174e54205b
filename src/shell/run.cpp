// The served back ends: "headless" prints the page address, "browser" also opens it in the
// default browser. Window operations have no window to act on and do nothing.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace shell {

using nlohmann::json;
using pellmor::Fail;

namespace {

enum class Backend { Headless, Browser };

Backend ChooseBackend() {
  const char* env = std::getenv("PELLMOR_SHELL");
  std::string want = env ? env : "";
  if (want == "headless") return Backend::Headless;
  if (want == "browser") return Backend::Browser;
  // "native" and unset: no native window in this build; a desktop gets the browser.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool desktop = (display && *display) || (wayland && *wayland);
  return desktop ? Backend::Browser : Backend::Headless;
}

class ServedContext final : public Context {
 public:
  ServedContext(Bridge& bridge, const Hooks& hooks) : bridge_(bridge), hooks_(hooks) {}

  void Emit(const std::string& event, const json& args) override { bridge_.Emit(event, args); }
  void Show() override {}
  void Unminimise() override {}
  void Hide() override {}
  bool IsMinimised() override { return false; }
  void Reload() override { bridge_.Emit("shell:reload", json::array()); }
  void Quit() override {
    if (hooks_.beforeClose && hooks_.beforeClose()) return;
    RequestEnd();
  }
  void SetAlwaysOnTop(bool) override {}
  void SetSize(int w, int h) override {
    std::lock_guard lock(mu_);
    size_ = {w, h};
  }
  std::pair<int, int> Size() override {
    std::lock_guard lock(mu_);
    return size_;
  }
  void SetPosition(int x, int y) override {
    std::lock_guard lock(mu_);
    pos_ = {x, y};
  }
  std::pair<int, int> Position() override {
    std::lock_guard lock(mu_);
    return pos_;
  }
  pellmor::Expected<std::vector<std::string>> Dialog(DialogKind kind, const std::string& title,
                                                     const std::string& defaultName,
                                                     const std::vector<DialogFilter>& filters) override {
    return bridge_.Dialog(kind, title, defaultName, filters);
  }
  pellmor::Status OpenURL(const std::string& url) override { return platform::OpenWithDesktop(url); }

  void RequestEnd() {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  void WaitForEnd() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
  }
  void SetInitialSize(int w, int h) { size_ = {w, h}; }

 private:
  Bridge& bridge_;
  const Hooks& hooks_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::pair<int, int> size_{0, 0};
  std::pair<int, int> pos_{0, 0};
};

}  // namespace

pellmor::Status Run(Options options) {
  if (!options.registry) return Fail("shell: no bound object");
  Backend backend = ChooseBackend();

  // Termination signals end the shell the orderly way (shutdown hook, bridge file removed).
  platform::BlockTerminationSignals();

  const char* portEnv = std::getenv("PELLMOR_HTTP_PORT");
  const char* tokenEnv = std::getenv("PELLMOR_TOKEN");
  ServedContext* ctxPtr = nullptr;
  Bridge bridge({options.registry, options.assetHook,
                 [&options] {
                   if (options.hooks.domReady) std::thread(options.hooks.domReady).detach();
                 },
                 tokenEnv ? tokenEnv : "", portEnv ? std::atoi(portEnv) : 0});
  if (auto st = bridge.Start(); !st) return st;

  ServedContext ctx(bridge, options.hooks);
  ctxPtr = &ctx;
  ctx.SetInitialSize(options.window.width, options.window.height);
  std::thread signals([ctxPtr] {
    platform::WaitForTerminationSignal();
    ctxPtr->RequestEnd();
  });
  signals.detach();

  if (!options.bridgeFile.empty()) {
    json info{{"url", "http://127.0.0.1:" + std::to_string(bridge.Port())},
              {"token", bridge.Token()},
              {"pid", platform::ProcessId()}};
    (void)platform::WriteFileAtomic(options.bridgeFile, info.dump(), 0600);
  }

  std::printf("PELLMOR_URL=%s\n", bridge.PageUrl().c_str());
  std::fflush(stdout);
  if (backend == Backend::Browser) (void)platform::OpenWithDesktop(bridge.PageUrl());

  if (options.hooks.startup) options.hooks.startup(ctx);
  ctx.WaitForEnd();

  if (options.hooks.shutdown) options.hooks.shutdown();
  bridge.Stop();
  if (!options.bridgeFile.empty()) (void)platform::RemoveFile(options.bridgeFile);
  return {};
}

}  // namespace shell
