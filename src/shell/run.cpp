// Chooses and runs the back end. The served ones: "headless" prints the page address, "browser"
// also opens it in the default browser; their window operations have no window and do nothing.
// "native" shows the same page in a window of its own, from the module native.h opens.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "common/json_fields.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "shell/backend.h"
#include "shell/bridge.h"
#include "shell/native.h"
#include "shell/shell.h"
#include "shell/window_methods.h"

namespace shell {

using nlohmann::json;
using pellmor::Fail;

namespace {

enum class Backend { Headless, Browser, Native };

#ifdef PELLMOR_NATIVE_SHELL
constexpr bool kNativeBuilt = true;
#else
constexpr bool kNativeBuilt = false;
#endif

Backend ChooseBackend() {
  const char* env = std::getenv("PELLMOR_SHELL");
  std::string want = env ? env : "";
  if (want == "headless") return Backend::Headless;
  if (want == "browser") return Backend::Browser;
  // "native" and unset: the window where there is a desktop and the build has one, else the
  // browser on a desktop, else serve only.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool desktop = (display && *display) || (wayland && *wayland);
  if (!desktop) return Backend::Headless;
  return kNativeBuilt ? Backend::Native : Backend::Browser;
}

// The page's local storage holds what the user typed (the SQL history): it stays in a folder
// only this user can enter, or in memory for this run (empty) when that folder is not private.
std::string NativeDataDir(const std::string& dir) {
  if (dir.empty()) return dir;
  if (auto st = platform::PrivateFolder(dir); !st) {
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    return "";
  }
  return dir;
}

// The bridge file names its process. Another live process's file (a second main process sharing
// the cache folder) is never overwritten, and only our own file is removed.
int BridgeFilePid(const std::string& path) {
  auto text = platform::ReadRegularFile(path, 64u << 10);
  if (!text) return 0;
  json info = json::parse(*text, nullptr, false);
  return info.is_object() ? static_cast<int>(pellmor::JsonInt(info, "pid")) : 0;
}

void PublishBridgeFile(const std::string& path, const Bridge& bridge) {
  int holder = BridgeFilePid(path);
  if (holder > 0 && holder != platform::ProcessId() && platform::ProcessAlive(holder)) return;
  json info{{"url", "http://127.0.0.1:" + std::to_string(bridge.Port())},
            {"token", bridge.Token()},
            {"pid", platform::ProcessId()}};
  (void)platform::WriteFileAtomic(path, info.dump(), 0600);
}

void WithdrawBridgeFile(const std::string& path) {
  if (BridgeFilePid(path) == platform::ProcessId()) (void)platform::RemoveFile(path);
}

// The port remembered in the file: decimal digits naming a port above the privileged ones; 0
// for anything else (missing, damaged, written by hand).
int RememberedPort(const std::string& path) {
  auto text = platform::ReadRegularFile(path, 16);
  if (!text) return 0;
  std::string digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int port = std::stoi(digits);
  return port >= 1024 && port <= 65535 ? port : 0;
}

// The browser gets the page address through a private file in the runtime folder that sends it
// on: a browser started cold keeps its arguments for life, readable by every local user, and the
// address carries the token. The file goes once a page has connected, or after a minute. It is
// opened again whenever the window is to be shown (the tab may be closed); while one waits for
// its page, no second one is opened.
class RedirectPage {
 public:
  explicit RedirectPage(std::string path) : path_(std::move(path)) {}
  ~RedirectPage() {
    Remove();
    if (expiry_.joinable()) expiry_.join();
  }
  RedirectPage(const RedirectPage&) = delete;
  RedirectPage& operator=(const RedirectPage&) = delete;

  pellmor::Status Open(const std::string& url) {
    std::lock_guard opening(openMu_);
    {
      std::lock_guard lock(mu_);
      if (!removed_) return {};
    }
    if (expiry_.joinable()) expiry_.join();
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" + url +
        "\"><title>Pellmor</title></head>\n<body><p><a href=\"" + url + "\">打开 Pellmor</a></p></body></html>\n";
    {
      std::lock_guard lock(mu_);
      if (auto st = platform::WriteFileAtomic(path_, html, 0600); !st) return st;
      removed_ = false;
    }
    expiry_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::minutes(1), [this] { return removed_; })) {
        lock.unlock();
        Remove();
      }
    });
    return platform::OpenWithDesktop(path_);
  }

  void Remove() {
    std::lock_guard lock(mu_);
    if (removed_) return;
    removed_ = true;
    (void)platform::RemoveFile(path_);
    cv_.notify_all();
  }

 private:
  std::string path_;
  std::mutex openMu_;  // one Open at a time: the check, the file and the expiry thread go together
  std::mutex mu_;
  std::condition_variable cv_;
  bool removed_ = true;
  std::thread expiry_;
};

// Holds its bridge and a copy of the close hook, so that it stays valid for threads that
// still have it after Run has returned.
class ServedContext final : public BackendContext {
 public:
  // `show` brings the page back (the browser back end opens it again); empty: nothing to show.
  ServedContext(std::shared_ptr<Bridge> bridge, std::function<bool()> beforeClose, std::function<void()> show)
      : bridge_(std::move(bridge)), beforeClose_(std::move(beforeClose)), show_(std::move(show)) {}

  void Emit(const std::string& event, const json& args) override { bridge_->Emit(event, args); }
  void Show() override {
    if (show_ && !Ended()) show_();
  }
  void Unminimise() override {}
  void Hide() override {}
  bool IsMinimised() override { return false; }
  void Reload() override { bridge_->Emit("shell:reload", json::array()); }
  void Quit() override {
    if (Ended() || (beforeClose_ && beforeClose_())) return;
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
    return bridge_->Dialog(kind, title, defaultName, filters);
  }
  pellmor::Status OpenURL(const std::string& url) override { return platform::OpenWithDesktop(url); }

  void RequestEnd() override {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  void WaitForEnd() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
  }
  bool Ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  void SetInitialSize(int w, int h) { size_ = {w, h}; }

 private:
  std::shared_ptr<Bridge> bridge_;
  std::function<bool()> beforeClose_;
  std::function<void()> show_;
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
  platform::CatchTerminationSignals();

  const PellmorNativeModule* native = nullptr;
  if (backend == Backend::Native) {
    if (auto module = LoadNativeModule(); !module) {
      // A missing or broken module costs the window, never the start: the browser shows the page.
      std::string line = module.error().message + "；改用浏览器模式";
      std::fprintf(stderr, "%s\n", line.c_str());
      if (options.log) options.log(line);
      backend = Backend::Browser;
    } else if ((*module)->openDisplay()) {
      native = *module;
    } else {
      // No display after all (a Wayland session without XWayland): the browser shows the page.
      backend = Backend::Browser;
    }
  }

  const char* portEnv = std::getenv("PELLMOR_HTTP_PORT");
  const char* tokenEnv = std::getenv("PELLMOR_TOKEN");
  // Our own window shows the page from the same port at every start, so its origin and with it
  // its local storage stay. A browser is left on a fresh port each time: once we have ended, a
  // program of someone else's could take a fixed port and be handed the browser's stored data
  // for that origin by a restored tab.
  bool remember = backend == Backend::Native && !portEnv && !options.pagePortFile.empty();
  int port = portEnv ? std::atoi(portEnv) : remember ? RememberedPort(options.pagePortFile) : 0;
  auto runDir = platform::RuntimeDir();
  if (!runDir) return tl::unexpected(runDir.error());
  // Shared: the context of the browser back end opens it again for as long as it is kept.
  auto redirect = std::make_shared<RedirectPage>(platform::JoinPath(
      *runDir, "Pellmor_Open_" + options.role + "_" + std::to_string(platform::ProcessId()) + ".html"));
  auto bridge = std::make_shared<Bridge>(Bridge::Config{options.registry, options.assetHook,
                                                        [domReady = options.hooks.domReady] {
                                                          if (domReady) std::thread(domReady).detach();
                                                        },
                                                        tokenEnv ? tokenEnv : "", port,
                                                        [redirect] { redirect->Remove(); }, remember});
  if (auto st = bridge->Start(); !st) return st;
  if (remember && bridge->Port() != port)
    (void)platform::WriteFileAtomic(options.pagePortFile, std::to_string(bridge->Port()), 0600);

  std::shared_ptr<BackendContext> ctx;
  if (native) {
    std::string origin = "http://127.0.0.1:" + std::to_string(bridge->Port());
    ctx = native->openWindow(
        NativeConfig{options.window, bridge->PageUrl(), origin, NativeDataDir(options.webDataDir),
                     [bridge](const std::string& event, const json& args) { bridge->Emit(event, args); },
                     [](const std::string& url) { return platform::OpenWithDesktop(url); }, options.hooks.beforeClose});
  }
  if (!ctx) {
    std::function<void()> show;
    if (backend == Backend::Browser)
      show = [redirect, url = bridge->PageUrl()] {
        if (auto st = redirect->Open(url); !st) std::fprintf(stderr, "%s\n", st.error().message.c_str());
      };
    auto served = std::make_shared<ServedContext>(bridge, options.hooks.beforeClose, std::move(show));
    served->SetInitialSize(options.window.width, options.window.height);
    ctx = served;
  }
  WindowMethods windowMethods(ctx);
  BindWindowMethods(*options.registry, windowMethods);

  std::thread signals([ctx] {
    platform::WaitForTerminationSignal();
    ctx->RequestEnd();
  });
  signals.detach();

  if (!options.bridgeFile.empty()) PublishBridgeFile(options.bridgeFile, *bridge);

  std::printf("PELLMOR_URL=%s\n", bridge->PageUrl().c_str());
  std::fflush(stdout);
  if (backend == Backend::Browser) ctx->Show();

  if (options.hooks.startup) options.hooks.startup(ctx);
  ctx->WaitForEnd();

  if (options.hooks.shutdown) options.hooks.shutdown();
  bridge->Stop();
  redirect->Remove();
  if (!options.bridgeFile.empty()) WithdrawBridgeFile(options.bridgeFile);
  return {};
}

}  // namespace shell
