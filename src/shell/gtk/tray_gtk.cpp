#include "shell/gtk/tray_gtk.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

namespace shell {

namespace {
// How long a missing host is waited for before the log says the program runs without an icon.
constexpr guint kHostWaitSeconds = 5;
}  // namespace

struct GtkTray::Impl {
  TrayOptions options;
  std::atomic<bool>* shared = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  bool registered = false;
  bool everRegistered = false;
  guint hostWait = 0;

  void Log(const std::string& text) const {
    if (options.log) options.log(text);
  }

  static void OnItem(GtkMenuItem* item, gpointer p) {
    auto* me = static_cast<Impl*>(p);
    size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "pellmor-index"));
    if (index >= me->options.menu.size() || !me->options.menu[index].action) return;
    // The toolkit's thread stays free: the action may wait for it (show, hide, quit).
    std::thread(me->options.menu[index].action).detach();
  }

  // The library registers the item again by itself whenever the watcher's name gets a new
  // owner (a host restarted); this only says so in the log.
  static void OnConnection(AppIndicator*, gboolean connected, gpointer p) {
    auto* me = static_cast<Impl*>(p);
    if (connected && !me->registered) {
      me->Log(me->everRegistered ? "tray re-registered (status notifier host back)" : "tray ready (native)");
      me->everRegistered = true;
    } else if (!connected && me->registered) {
      me->Log("tray: status notifier host gone; the item registers again when it comes back");
    }
    me->registered = connected;
    *me->shared = connected;
  }

  static gboolean OnHostWait(gpointer p) {
    auto* me = static_cast<Impl*>(p);
    me->hostWait = 0;
    if (!me->everRegistered)
      me->Log("tray: no status notifier host on the session bus; running without a tray icon until one appears");
    return G_SOURCE_REMOVE;
  }
};

GtkTray::GtkTray(TrayOptions options, std::atomic<bool>* registered) : impl_(std::make_unique<Impl>()) {
  Impl& t = *impl_;
  t.options = std::move(options);
  t.shared = registered;
  // The picture goes by its absolute path, never by name in a theme folder of our own: the
  // library's stand-in icon for desktops without a host (shown while none is registered) reads
  // past the end of the theme's search path when a theme folder is set, and crashes.
  t.indicator =
      app_indicator_new(t.options.id.c_str(), t.options.iconPath.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(t.indicator, t.options.title.c_str());

  t.menu = gtk_menu_new();
  g_object_ref_sink(t.menu);
  GtkWidget* activate = nullptr;
  for (size_t i = 0; i < t.options.menu.size(); ++i) {
    const TrayMenuItem& entry = t.options.menu[i];
    GtkWidget* item =
        entry.text.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.text.empty()) {
      g_object_set_data(G_OBJECT(item), "pellmor-index", GSIZE_TO_POINTER(i));
      g_signal_connect(item, "activate", G_CALLBACK(Impl::OnItem), &t);
      if (i == t.options.activateItem) activate = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(t.menu), item);
  }
  gtk_widget_show_all(t.menu);
  app_indicator_set_menu(t.indicator, GTK_MENU(t.menu));
  // The library offers no plain click of its own: the host's secondary activation (a middle or,
  // on many hosts, a left click) runs this entry.
  if (activate) app_indicator_set_secondary_activate_target(t.indicator, activate);
  g_signal_connect(t.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(Impl::OnConnection), &t);
  app_indicator_set_status(t.indicator, APP_INDICATOR_STATUS_ACTIVE);
  t.hostWait = g_timeout_add_seconds(kHostWaitSeconds, Impl::OnHostWait, &t);
}

GtkTray::~GtkTray() {
  Impl& t = *impl_;
  if (t.hostWait) g_source_remove(t.hostWait);
  g_signal_handlers_disconnect_by_data(t.indicator, &t);
  *t.shared = false;
  // A passive item is taken off every host at once; the rest goes with the object.
  app_indicator_set_status(t.indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(t.indicator);
  gtk_widget_destroy(t.menu);
  g_object_unref(t.menu);
}

bool SessionBusAvailable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return run && *run && std::filesystem::exists(std::string(run) + "/bus", ec);
}

}  // namespace shell
