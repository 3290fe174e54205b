/*
 * Carries the page's requests about its own window from the bridge to the shared Context.
 * BindWindowMethods enters the methods in the Registry under their C++ names; they pass arguments
 * on or pack the answer into JSON. Sizes, colours and links are checked here first, so a refused
 * call never reaches the back end.
 */
#include "shell/window_methods.h"

#include "common/text.h"

namespace shell {

using pellmor::Fail;

void WindowMethods::ShellWindowShow() { ctx_->Show(); }
void WindowMethods::ShellWindowHide() { ctx_->Hide(); }
void WindowMethods::ShellWindowUnminimise() { ctx_->Unminimise(); }
void WindowMethods::ShellReload() { ctx_->Reload(); }

nlohmann::json WindowMethods::ShellWindowSize() {
  auto [w, h] = ctx_->Size();
  return {{"w", w}, {"h", h}};
}

nlohmann::json WindowMethods::ShellWindowPosition() {
  auto [x, y] = ctx_->Position();
  return {{"x", x}, {"y", y}};
}

pellmor::Status WindowMethods::ShellWindowSetSize(int w, int h) {
  // Far beyond any screen: a typo must not ask the toolkit for a window it cannot allocate.
  constexpr int kMaxSide = 32768;
  // Both ends count: 1 and 32768 pass, 0 and 32769 fail, and one bad side refuses the pair.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Fail("窗口尺寸无效");
  ctx_->SetSize(w, h);
  return {};
}

void WindowMethods::ShellWindowSetPosition(int x, int y) { ctx_->SetPosition(x, y); }
void WindowMethods::ShellSetAlwaysOnTop(bool on) { ctx_->SetAlwaysOnTop(on); }

pellmor::Status WindowMethods::ShellSetBackgroundColour(int r, int g, int b, int a) {
  for (int v : {r, g, b, a})
    if (v < 0 || v > 255) return Fail("颜色值无效");
  ctx_->SetBackgroundColour(Rgba{r, g, b, a});
  return {};
}

void WindowMethods::ShellQuit() { ctx_->Quit(); }

bool IsWebAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    std::string s = scheme;
    if (url.size() > s.size() && pellmor::EqualsIgnoreCaseAscii(url.substr(0, s.size()), s)) return true;
  }
  return false;
}

pellmor::Status WindowMethods::ShellOpenURL(std::string url) {
  // Trimmed before the scheme test, which looks at the very first characters and would fail on a
  // leading space.
  url = pellmor::Trim(url);
  if (url.empty()) return Fail("空链接");
  if (!IsWebAddress(url)) return Fail("只能打开 http 或 https 链接");
  return ctx_->OpenURL(url);
}

// #method turns the C++ name into the bridge name, so renaming a method changes what the page must
// call.
#define PELLMOR_BIND_WINDOW(method) registry.Bind(#method, &methods, &WindowMethods::method)

void BindWindowMethods(Registry& registry, WindowMethods& methods) {
  PELLMOR_BIND_WINDOW(ShellWindowShow);
  PELLMOR_BIND_WINDOW(ShellWindowHide);
  PELLMOR_BIND_WINDOW(ShellWindowUnminimise);
  PELLMOR_BIND_WINDOW(ShellReload);
  PELLMOR_BIND_WINDOW(ShellWindowSize);
  PELLMOR_BIND_WINDOW(ShellWindowPosition);
  PELLMOR_BIND_WINDOW(ShellWindowSetSize);
  PELLMOR_BIND_WINDOW(ShellWindowSetPosition);
  PELLMOR_BIND_WINDOW(ShellSetAlwaysOnTop);
  PELLMOR_BIND_WINDOW(ShellSetBackgroundColour);
  PELLMOR_BIND_WINDOW(ShellQuit);
  PELLMOR_BIND_WINDOW(ShellOpenURL);
}

}  // namespace shell
