#pragma once
// What the page may do with its own window, as bridge methods. Every back end binds them; where
// a back end has no window they do nothing (sizes and positions are remembered, not applied).
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "shell/registry.h"
#include "shell/shell.h"

namespace shell {

class WindowMethods {
 public:
  explicit WindowMethods(std::shared_ptr<Context> ctx) : ctx_(std::move(ctx)) {}

  void ShellWindowShow();
  void ShellWindowHide();
  void ShellWindowUnminimise();
  void ShellReload();
  // {w, h} and {x, y}.
  nlohmann::json ShellWindowSize();
  nlohmann::json ShellWindowPosition();
  pellmor::Status ShellWindowSetSize(int w, int h);
  void ShellWindowSetPosition(int x, int y);
  void ShellSetAlwaysOnTop(bool on);
  // Channels 0-255; alpha 0 (clear) to 255.
  pellmor::Status ShellSetBackgroundColour(int r, int g, int b, int a);
  // Asks the window to close: the before-close hook may keep it open.
  void ShellQuit();
  // Web addresses only: anything else could make the desktop's opener run a local file.
  pellmor::Status ShellOpenURL(std::string url);

 private:
  std::shared_ptr<Context> ctx_;
};

// Binds the methods above; the object must outlive the bridge's calls.
void BindWindowMethods(Registry& registry, WindowMethods& methods);

// True for http:// and https:// addresses with something after the scheme.
[[nodiscard]] bool IsWebAddress(const std::string& url);

}  // namespace shell
