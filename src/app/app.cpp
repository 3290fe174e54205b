#include "app/app.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app_dock.h"
#include "app/diag.h"
#include "app/heartbeat.h"
#include "app/instance.h"
#include "build_version.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/named.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "remote/legacy_sessions.h"
#include "remote/xshell_launch.h"
#include "store/data_key.h"
#include "store/groups.h"
#include "store/launcher.h"
#include "store/settings.h"

namespace app {

using pellmor::Fail;

bool HasSwitch(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 1; i < args.size(); ++i)
    if (pellmor::EqualsIgnoreCaseAscii(args[i], name)) return true;
  return false;
}

App::App(std::vector<std::string> args) : args_(std::move(args)), launcherMode_(HasSwitch(args_, "--launcher")) {}

App::~App() = default;

shell::WindowOptions App::WindowOptions() const {
  shell::WindowOptions o;
  o.resizable = true;
  o.fileDrop = true;
  if (!launcherMode_) {
    o.title = kMainTitle;
    o.width = 1180;
    o.height = 760;
    o.minWidth = 960;
    o.minHeight = 600;
    o.background = {245, 247, 250, 1};
    return o;
  }
  o.title = kLauncherTitle;
  o.width = 380;
  o.height = 520;
  o.minWidth = 280;
  o.minHeight = 240;
  o.frameless = true;
  o.background = {0, 0, 0, 0};
  o.transparentWebview = o.translucentWindow = o.noWindowIcon = o.skipTaskbar = true;
  return o;
}

std::string App::RewriteAssetPath(const std::string& path) const {
  if (launcherMode_ && (path.empty() || path == "/" || pellmor::EqualsIgnoreCaseAscii(path, "/index.html")))
    return "/launcher.html";
  return path;
}

std::shared_ptr<shell::Context> App::ctx() const {
  std::lock_guard lock(ctxMu_);
  return ctx_;
}

void App::emit(const std::string& event) {
  if (auto c = ctx()) c->Emit(event);
}

// ---- lifecycle ----

void App::BeginOpeningStore() { opening_ = std::async(std::launch::async, &store::DB::OpenChosen); }

void App::startup(std::shared_ptr<shell::Context> ctx) {
  {
    std::lock_guard lock(ctxMu_);
    ctx_ = std::move(ctx);
  }
  auto opened = opening_.valid() ? opening_.get() : store::DB::OpenChosen();
  if (!opened) {
    diag::Logf("startup abort: open db: {}", opened.error().message);
    diag::Flush();
    platform::ShowErrorBox(
        "Pellmor",
        "数据库打开失败，Pellmor无法启动。\n\n常见原因：Pellmor.db "
        "正被其它程序占用（如同步盘、杀毒软件），或程序所在目录不可写。\n请关闭占用程序后重新打开Pellm"
        "or。\n\n" +
            opened.error().message);
    std::_Exit(1);
  }
  dbOwner_ = std::move(*opened);
  db_ = dbOwner_.get();

  readSettings();
  // A store that cannot be read now starts locked; the lock check reads it again.
  auto hasPass = store::HasAppPassword(*db());
  if (hasPass && !*hasPass) unlocked_ = true;
  if (!hasPass) diag::Logf("startup: password setting unreadable: {}", hasPass.error().message);
  refreshLockCache();
  diag::Logf("startup begin launcherMode={} db={}", launcherMode_, db()->Path());

  if (launcherMode_) {
    unlocked_ = true;
    ensureMainRunning();
    writeLauncherSnapshotEx(true);
    // The watcher turns edge hiding on; the preferences then say whether it stays on.
    startEdgeHideWatcher(quitting_);
    applyLauncherPrefs();
    startLauncherWatchers();
    watchLauncherReveal(quitting_);
  } else {
    startHeartbeat();
    startTray();
    startLockedMinimiseWatcher();
    startShowMainWatcher();
    writeLauncherSnapshotEx(true);
    removeLegacySessionsBesideExe();
    if (HasSwitch(args_, "--tray")) {
      std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // A host takes a moment to hold the new item; without one the window is minimised.
        for (int i = 0; trayStarted_ && i < 20; ++i) {
          auto c = this->ctx();
          if (!c || c->TrayRegistered()) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        HideToTray();
      }).detach();
    }
  }
  emit("app:db-ready");
  diag::Logf("startup done diagLog={}", diag::Path());
}

void App::domReady() {
  if (launcherMode_) applyLauncherPrefs();
}

bool App::beforeClose() {
  if (launcherMode_) {
    saveLauncherBounds();
    return false;
  }
  if (allowQuit_) return false;
  if (!hasPass_ || unlocked_) {
    // The page leaves "hide to tray" out of its question while no tray host holds the item.
    if (auto c = ctx()) c->Emit("app:close-request", nlohmann::json::array({{{"tray", c->TrayRegistered()}}}));
    return true;
  }
  // A locked window is never closed from its frame; it goes to the tray.
  std::thread([this] { HideToTray(); }).detach();
  return true;
}

void App::shutdown() {
  platform::RequestStop();
  saveLauncherBounds();
  allowQuit_ = true;
  quitting_ = true;
  if (!launcherMode_) closeLauncherWindow();
  stopTray();
  // Threads still running (watchers, limited calls) find no context from here on.
  {
    std::lock_guard lock(ctxMu_);
    ctx_.reset();
  }
  if (auto* d = db()) (void)d->Close();
  diag::Log("shutdown");
  diag::Flush();
}

void App::QuitApp() {
  diag::Log("QuitApp");
  allowQuit_ = true;
  closeLauncherWindow();
  stopTray();
  if (auto c = ctx()) c->Quit();
}

// ---- start-up steps ----

void App::readSettings() { detectXshellIfUnset(); }

// Fills the Xshell path with the first installation found when it is still empty.
void App::detectXshellIfUnset() {
  auto* d = db();
  if (!d) return;
  auto current = store::ReadSettingOr(*d, store::setting::kXshellPath, "");
  if (!current || !current->empty()) return;
  auto found = remote::FindXshellCandidates();
  if (!found.empty()) (void)store::SetSetting(*d, store::setting::kXshellPath, found.front());
}

void App::refreshLockCache() {
  auto* d = db();
  if (!d) {
    hasPass_ = lockMinTray_ = false;
    return;
  }
  // A failed read keeps the cache as it was rather than reading as "no password".
  auto hasPass = store::HasAppPassword(*d);
  auto minTray = store::ReadSettingOr(*d, store::setting::kLockMinimizeTray, "0");
  if (!hasPass || !minTray) {
    diag::Logf("refreshLockCache: {}", (!hasPass ? hasPass.error() : minTray.error()).message);
    return;
  }
  hasPass_ = *hasPass;
  lockMinTray_ = *minTray == "1";
}

void App::startHeartbeat() {
  StartHeartbeat(
      [this] {
        auto c = ctx();
        return HeartbeatState{hidden_.load(), c && c->TrayRegistered(), -1};
      },
      &quitting_);
}

// A locked window never stays minimised on the task bar: it goes to the tray. Without a tray
// item minimised is where it stays.
void App::startLockedMinimiseWatcher() {
  std::thread([this] {
    while (!quitting_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (quitting_) break;
      if (!hasPass_ || unlocked_ || hidden_) continue;
      auto c = ctx();
      if (!c || !c->IsMinimised() || !c->TrayRegistered()) continue;
      std::thread([this] { HideToTray(); }).detach();
    }
  }).detach();
}

void App::startShowMainWatcher() {
  showMainEvent_ = platform::NamedEvent::CreateWaiter(kShowMainEvent);
  if (!showMainEvent_) {
    diag::Log("showMain event: cannot create");
    return;
  }
  platform::NamedEvent* ev = showMainEvent_.get();
  std::thread([this, ev] {
    while (!quitting_) {
      if (!ev->Wait(std::chrono::milliseconds(800))) continue;
      if (quitting_) break;
      diag::Log("showMain event → ShowWindow");
      ShowWindow();
    }
  }).detach();
}

void App::removeLegacySessionsBesideExe() { remote::RemoveLegacySessionsBesideExe(); }

// ---- lock ----

Status App::requireUnlock() {
  if (!db()) return Fail("数据库尚未就绪，请稍候");
  auto need = needUnlock();
  if (!need) return tl::unexpected(need.error());
  if (*need) return Fail("请先输入程序密码解锁");
  return {};
}

Expected<bool> App::needUnlock() {
  auto* d = db();
  if (!d || unlocked_) return false;
  // Read from the store, not the cache.
  return store::HasAppPassword(*d);
}

// A store that cannot be read counts as locked: the page shows the lock screen, and Unlock
// answers with the store's error until it can be read again.
bool App::NeedUnlock() {
  auto need = needUnlock();
  return !need || *need;
}

Status App::Unlock(std::string password) {
  auto* d = db();
  if (!d) return Fail("数据库未就绪");
  auto hasPass = store::HasAppPassword(*d);
  if (!hasPass) return tl::unexpected(hasPass.error());
  if (*hasPass) {
    if (auto st = store::UnlockDataKey(*d, password); !st) {
      diag::Logf("Unlock failed: {}", st.error().message);
      return st;
    }
  }
  unlocked_ = true;
  diag::Log("Unlock ok");
  return {};
}

Status App::Lock() {
  auto* d = db();
  if (!d) return {};
  auto hasPass = store::HasAppPassword(*d);
  if (!hasPass) {
    // Whether a password is set is unknown: the lock check reads the store again on every call.
    unlocked_ = false;
    return tl::unexpected(hasPass.error());
  }
  if (!*hasPass) return {};
  auto dropped = store::LockDataKey(*d);
  unlocked_ = false;
  diag::Log("Lock");
  return dropped;
}

void App::lockLogged() {
  if (auto st = Lock(); !st) diag::Logf("Lock: {}", st.error().message);
}

void App::LockAndMaybeTray() {
  if (!hasPass_) refreshLockCache();
  if (!hasPass_) return;
  lockLogged();
  emit("app:locked");
  if (lockMinTray_) putAway("WindowHide-lock");
}

// ---- settings ----

Expected<store::Settings> App::GetSettings() {
  if (auto st = requireUnlock(); !st) return tl::unexpected(st.error());
  return store::GetSettings(*db());
}

Status App::SaveSettings(store::Settings s) {
  if (auto st = requireUnlock(); !st) return st;
  auto saved = store::SaveSettings(*db(), s);
  // Refreshed either way: a failing save may have written some settings before it stopped.
  refreshLockCache();
  if (!saved) return saved;
  // Whoever just set or cleared the password is the one using the program.
  if (s.ClearAppPassword || !s.AppPassword.empty()) unlocked_ = true;
  return {};
}

// ---- shell queries ----

std::string App::GetVersion() { return buildVersion; }

bool App::IsDBReady() { return db() != nullptr; }

Status App::PingDB() {
  auto* d = db();
  if (!d) {
    diag::Log("PingDB: db nil");
    return Fail("数据库未就绪");
  }
  auto start = std::chrono::steady_clock::now();
  auto st = d->Ping(std::chrono::milliseconds(1500));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  diag::Logf("PingDB dur={}ms err={}", ms, st ? "<nil>" : st.error().message);
  if (!st) return Fail("数据库无响应: " + st.error().message);
  return {};
}

std::string App::GetDbPath() {
  auto* d = db();
  return d ? d->Path() : "";
}

int64_t App::GetDbSizeBytes() {
  auto* d = db();
  if (!d) return 0;
  long long n = platform::FileSize(d->Path());
  return n < 0 ? 0 : n;
}

std::string SizeLabel(int64_t n) {
  if (n <= 0) return "0 B";
  if (n >= (1LL << 30)) return fmt::format("{:.2f} GB", static_cast<double>(n) / (1LL << 30));
  if (n >= (1LL << 20)) return fmt::format("{:.2f} MB", static_cast<double>(n) / (1LL << 20));
  if (n < 1024) return fmt::format("{} B", n);
  return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
}

std::string App::GetDbSizeLabel() { return SizeLabel(GetDbSizeBytes()); }

std::string App::GetTheme() {
  auto* d = db();
  return d ? store::GetTheme(*d) : "light";
}

void to_json(nlohmann::json& j, const PageStart& s) {
  nlohmann::json counts = nullptr;
  if (s.Counts) {
    counts = nlohmann::json::object();
    for (const auto& [kind, n] : *s.Counts) counts[kind] = n;
  }
  j = {{"version", s.Version},
       {"theme", s.Theme},
       {"dbReady", s.DbReady},
       {"needUnlock", s.NeedUnlock},
       {"settings", s.Settings ? nlohmann::json(*s.Settings) : nlohmann::json(nullptr)},
       {"counts", std::move(counts)},
       {"dbPath", s.DbPath},
       {"dbSizeLabel", s.DbSizeLabel}};
}

PageStart App::GetPageStart() {
  PageStart s;
  s.Version = GetVersion();
  s.Theme = GetTheme();
  s.DbReady = IsDBReady();
  s.NeedUnlock = NeedUnlock();
  // Both check the lock again: a lock in between leaves the settings and counts out.
  if (s.DbReady && !s.NeedUnlock) {
    if (auto settings = GetSettings()) s.Settings = std::move(*settings);
    if (auto counts = withStore(store::CountRecordsByKind)) s.Counts = std::move(*counts);
  }
  s.DbPath = GetDbPath();
  s.DbSizeLabel = GetDbSizeLabel();
  return s;
}

Status App::OpenDataFolder() {
  std::string dir = GetDbPath().empty() ? store::StoreFolder() : platform::DirName(GetDbPath());
  (void)platform::MakeDirs(dir, 0700);
  return platform::OpenWithDesktop(dir);
}

Expected<std::string> ExternalURLFor(const std::string& text) {
  std::string t = pellmor::Trim(text);
  if (t.empty()) return Fail("空链接");
  if (pellmor::StartsWith(t, "http://") || pellmor::StartsWith(t, "https://")) return t;
  return "https://" + t;
}

Status App::OpenExternalURL(std::string text) {
  auto url = ExternalURLFor(text);
  if (!url) return tl::unexpected(url.error());
  if (auto c = ctx()) return c->OpenURL(*url);
  return platform::OpenWithDesktop(*url);
}

std::string App::AppMode() { return launcherMode_ ? "launcher" : "main"; }

// ---- diagnostic log ----

void App::DiagLog(std::string text) {
  if (!text.empty()) diag::Logf("ui {}", text);
}

std::string App::GetDiagLogPath() { return diag::Path(); }

Status App::OpenDiagLog() {
  std::string p = diag::Path();
  if (p.empty()) return Fail("诊断日志不可用");
  (void)platform::CreatePrivateFileIfMissing(p);
  return platform::RevealInFileManager(p);
}

}  // namespace app
