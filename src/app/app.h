#pragma once
// The application object: one per process, its methods are what the page calls.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "shell/shell.h"
#include "store/db.h"
#include "store/settings.h"
#include "tools/system_tools.h"

namespace platform {
class NamedEvent;
}

namespace app {

using pellmor::Expected;
using pellmor::Status;

// Scans the arguments after the program name for a switch, case-insensitively.
[[nodiscard]] bool HasSwitch(const std::vector<std::string>& args, const char* name);

// What the main page needs before its first draw, in one answer instead of a call each.
struct PageStart {
  std::string Version;
  std::string Theme;
  bool DbReady = false;
  bool NeedUnlock = false;
  // Only while the store is open, unlocked and readable; without them the page asks
  // GetSettings, whose error it shows.
  std::optional<store::Settings> Settings;
  // The record count of each grouped module, under the same condition: the sidebar shows them
  // until the lists arrive.
  std::optional<std::vector<std::pair<std::string, int64_t>>> Counts;
  std::string DbPath;
  std::string DbSizeLabel;
};

void to_json(nlohmann::json& j, const PageStart& s);

class App {
 public:
  explicit App(std::vector<std::string> args);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts opening the store on a thread of its own, so that the opening overlaps the rest of
  // the start; startup takes the result. Without it startup opens the store itself.
  void BeginOpeningStore();
  // Lifecycle hooks handed to the shell.
  void startup(std::shared_ptr<shell::Context> ctx);
  void domReady();
  bool beforeClose();
  void shutdown();

  [[nodiscard]] shell::WindowOptions WindowOptions() const;
  [[nodiscard]] std::string RewriteAssetPath(const std::string& path) const;
  [[nodiscard]] bool LauncherMode() const { return launcherMode_; }

  // Shell queries.
  std::string GetVersion();
  bool IsDBReady();
  Status PingDB();
  std::string GetDbPath();
  int64_t GetDbSizeBytes();
  std::string GetDbSizeLabel();
  std::string GetTheme();
  // Version, theme, store and lock state, and the settings when unlocked.
  PageStart GetPageStart();
  Status OpenDataFolder();
  Status OpenExternalURL(std::string text);
  std::string AppMode();
  void QuitApp();

  // Window visibility.
  void ShowWindow();
  // Hides the main window to the tray (minimises it while no tray item is registered); locks
  // first when a password is set and locking is to go with the tray.
  void HideToTray();
  bool IsHidden();
  // The page says it is alive after "app:wake" or after becoming visible again.
  void UIAckWake();

  // Program lock.
  // True also when the store cannot be read: the lock stays until it can.
  bool NeedUnlock();
  Status Unlock(std::string password);
  Status Lock();
  void LockAndMaybeTray();

  // Settings.
  Expected<store::Settings> GetSettings();
  Status SaveSettings(store::Settings s);

  // Diagnostic log.
  void DiagLog(std::string text);
  std::string GetDiagLogPath();
  Status OpenDiagLog();

  // System tools of the tools page (no lock check: they touch no stored data).
  std::vector<tools::SystemTool> ListSystemTools();
  Expected<tools::ToolRunResult> RunSystemTool(std::string id);
  Expected<std::string> LaunchSystemTool(std::string id);

  // The lock check every data method runs first.
  [[nodiscard]] Status requireUnlock();
  // Runs f on the open store after the lock check; the check's error otherwise.
  template <class F>
  std::invoke_result_t<F, store::DB&> withStore(F&& f) {
    if (auto locked = requireUnlock(); !locked) return tl::unexpected(locked.error());
    return f(*db());
  }

  // Announces a successful change of launcher data: bumps the sync revision, rewrites the
  // snapshot, wakes the launcher process, tells the page ("launcher:changed").
  void emitLauncherChanged();
  // Rebuilds the launcher snapshot from the store and writes it; fillIcons also gives script
  // items without an icon the icon of their host program.
  void writeLauncherSnapshotEx(bool fillIcons);
  // Reveals the running launcher, or starts the executable in launcher mode.
  Status OpenLightLauncher();

  // The store, or nullptr before start-up opened it.
  [[nodiscard]] store::DB* db() const { return db_.load(); }
  // The shell context, or nullptr before start-up and after shutdown. Callers keep the copy they
  // got for as long as they use it.
  [[nodiscard]] std::shared_ptr<shell::Context> ctx() const;

 private:
  void emit(const std::string& event);
  void readSettings();
  void detectXshellIfUnset();
  void refreshLockCache();
  [[nodiscard]] Expected<bool> needUnlock();
  void lockLogged();
  // Hides the window, or minimises it when no tray host holds the item: a hidden window
  // without an icon could not be brought back. `call` names the step in the log.
  void putAway(const char* call);
  void forceWindowToFront();
  void recoverAfterShow(std::chrono::milliseconds hiddenFor);
  void startHeartbeat();
  void startTray();
  void stopTray();
  void startLockedMinimiseWatcher();
  void startShowMainWatcher();
  void startLauncherWatchers();
  void startLauncherSyncWatcher();
  void startMainPresenceWatcher();
  void ensureMainRunning();
  void applyLauncherPrefs();
  void closeLauncherWindow();
  void saveLauncherBounds();
  void removeLegacySessionsBesideExe();

  std::vector<std::string> args_;
  bool launcherMode_ = false;

  mutable std::mutex ctxMu_;
  std::shared_ptr<shell::Context> ctx_;
  std::future<Expected<std::unique_ptr<store::DB>>> opening_;
  std::unique_ptr<store::DB> dbOwner_;
  std::atomic<store::DB*> db_{nullptr};
  std::atomic<bool> allowQuit_{false};
  std::atomic<bool> unlocked_{false};
  std::atomic<bool> hidden_{false};
  std::atomic<bool> trayStarted_{false};  // a tray item was put up; a host may take it later
  std::atomic<bool> hasPass_{false};
  std::atomic<bool> lockMinTray_{false};
  std::atomic<int64_t> hiddenAtNano_{0};
  std::atomic<int64_t> wakeAckNano_{0};
  std::atomic<int64_t> lastShowNano_{0};
  std::atomic<bool> showBusy_{false};
  std::atomic<bool> quitting_{false};

  std::unique_ptr<platform::NamedEvent> showMainEvent_;
  std::unique_ptr<platform::NamedEvent> launcherSyncEvent_;
  // One snapshot write at a time; a request that finds one running is done by it once more.
  std::mutex snapshotWriterMu_;
  std::atomic<bool> snapshotRerun_{false};
};

// Unix time in nanoseconds.
[[nodiscard]] int64_t NowNano();
// How long a hidden window may stay hidden before a show reloads its page instead of asking it:
// 30 s, or PELLMOR_RELOAD_AFTER_HIDDEN_MS (tests, which cannot wait that long).
[[nodiscard]] std::chrono::milliseconds ReloadAfterHidden();

// Label of a byte count as the store size chip shows it.
[[nodiscard]] std::string SizeLabel(int64_t n);
// What OpenExternalURL opens for a text; empty text is an error.
[[nodiscard]] Expected<std::string> ExternalURLFor(const std::string& text);

}  // namespace app
