#pragma once
// The desktop web-view shell: what the application hands over once per process, and what it
// may call back. Back ends: "native" (a window of its own), "headless" (serve the bridge only),
// "browser" (serve and open the page in the default browser), all behind the same Context.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "shell/registry.h"

namespace shell {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  bool resizable = true;
  bool frameless = false;
  Rgba background;
  bool transparentWebview = false;
  bool translucentWindow = false;
  bool noWindowIcon = false;
  // Kept off the task bar and the window switcher (the launcher: a tool window of the desktop).
  bool skipTaskbar = false;
  bool fileDrop = true;
};

struct DialogFilter {
  std::string displayName;
  std::string pattern;  // "*.html;*.htm"
};

enum class DialogKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

struct TrayMenuItem {
  std::string text;  // empty: a separator
  // Runs on a thread of its own, never on the toolkit's: it may show, hide or end the window.
  std::function<void()> action;
};

// The program's item in the desktop's tray (a StatusNotifierItem).
struct TrayOptions {
  std::string id;  // never changes: hosts keep the item's place and settings by it
  std::string title;
  std::string iconPath;  // a PNG file; empty: an item without a picture
  std::vector<TrayMenuItem> menu;
  // The menu entry a click on the icon itself runs, where the host offers such a click.
  size_t activateItem = 0;
  std::function<void(const std::string&)> log;
};

// The calls the application makes into the shell.
class Context {
 public:
  virtual ~Context() = default;
  virtual void Emit(const std::string& event, const nlohmann::json& args = nlohmann::json::array()) = 0;
  virtual void Show() = 0;
  virtual void Unminimise() = 0;
  virtual void Hide() = 0;
  virtual bool IsMinimised() = 0;
  // Minimises the window; false when the back end has no window of its own to minimise.
  virtual bool Minimise() { return false; }
  virtual void Reload() = 0;
  // Asks the shell to close: it runs beforeClose and, unless that keeps the window, ends.
  virtual void Quit() = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual void SetBackgroundColour(const Rgba& /*colour*/) {}
  virtual void SetSize(int w, int h) = 0;
  virtual std::pair<int, int> Size() = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual std::pair<int, int> Position() = 0;
  // Blocks until the user picks or cancels; a cancel answers an empty list and no error.
  [[nodiscard]] virtual pellmor::Expected<std::vector<std::string>> Dialog(
      DialogKind kind, const std::string& title, const std::string& defaultName,
      const std::vector<DialogFilter>& filters) = 0;
  [[nodiscard]] virtual pellmor::Status OpenURL(const std::string& url) = 0;
  // Puts the item in the desktop's tray; an error says why there is none (a back end without
  // windows, no session bus).
  [[nodiscard]] virtual pellmor::Status StartTray(TrayOptions /*options*/) {
    return pellmor::Fail("no tray without a window of our own");
  }
  // Takes the item away; returns within two seconds whatever the toolkit does.
  virtual void StopTray() {}
  // Whether a tray host holds the item now: without one, a hidden window has no icon to bring
  // it back (stock desktops without a tray host).
  virtual bool TrayRegistered() { return false; }
};

struct Hooks {
  // The context is shared: whoever keeps it may still call it after Run has returned, when
  // events reach nobody, dialogs answer cancelled and Quit does nothing.
  std::function<void(std::shared_ptr<Context>)> startup;
  std::function<void()> domReady;
  std::function<bool()> beforeClose;  // true keeps the window open
  std::function<void()> shutdown;
};

struct Options {
  std::string role;  // "main" or "launcher": names the bridge file
  WindowOptions window;
  // May rewrite a request path before the embedded file is looked up.
  std::function<std::string(const std::string& path)> assetHook;
  Hooks hooks;
  // The application's bound methods; the shell adds its own (dialog answers) to it.
  Registry* registry = nullptr;
  // The native window's website data (local storage, cache): a folder of the program's own.
  std::string webDataDir;
  // Remembers the port the native window's page is served from (written with mode 0600).
  std::string pagePortFile;
  // Where the bridge's address and token are published for the other tools of this user
  // (written with mode 0600, removed on exit).
  std::string bridgeFile;
  // The diagnostic log, for what goes wrong while the shell starts (also said on stderr).
  std::function<void(const std::string&)> log;
};

// Runs the shell chosen by PELLMOR_SHELL (native, browser, headless; unset: the best available).
// Returns when the shell has ended; an error when it could not start.
[[nodiscard]] pellmor::Status Run(Options options);

}  // namespace shell
