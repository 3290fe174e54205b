#pragma once
// The tray item of the native back end: a StatusNotifierItem through libayatana-appindicator,
// its menu exported over the session bus. Built, used and destroyed on the toolkit's thread.
#include <atomic>
#include <memory>

#include "shell/shell.h"

namespace shell {

class GtkTray {
 public:
  // *registered follows whether a host holds the item (read from any thread).
  GtkTray(TrayOptions options, std::atomic<bool>* registered);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when a session bus can be reached without starting one: its address is set, or the
// user's runtime folder holds its socket.
[[nodiscard]] bool SessionBusAvailable();

}  // namespace shell
