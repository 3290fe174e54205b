// The native window on GTK 3 and WebKitGTK, and the module's entry point. Every toolkit call runs
// on the thread that opened the window (the process's main thread); calls from bridge threads are
// queued to its loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/gtk/tray_gtk.h"
#include "shell/native.h"

namespace shell {

using nlohmann::json;

namespace {

// Presses on an element marked as the drag region (and not on a control inside it) move the
// window; the page itself only marks the element.
constexpr const char* kDragScript = R"JS(
document.addEventListener('mousedown', function (e) {
  if (e.button !== 0 || !(e.target instanceof Element)) return;
  if (!e.target.closest('[data-shell-drag]')) return;
  if (e.target.closest('input, textarea, select, button, a, [contenteditable], [data-shell-no-drag]')) return;
  window.webkit.messageHandlers.pellmorDrag.postMessage('');
}, true);
)JS";

const char* ChooserTitle(DialogKind kind, const std::string& title) {
  if (!title.empty()) return title.c_str();
  return kind == DialogKind::SaveFile ? "保存" : "打开";
}

class NativeContext final : public BackendContext {
 public:
  explicit NativeContext(NativeConfig cfg) : cfg_(std::move(cfg)), gtkThread_(std::this_thread::get_id()) {
    size_ = {cfg_.window.width, cfg_.window.height};
  }

  void Build() {
    const WindowOptions& o = cfg_.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, o.title.c_str());
    gtk_window_set_default_size(window_, o.width, o.height);
    gtk_window_set_resizable(window_, o.resizable);
    if (o.minWidth > 0 && o.minHeight > 0) {
      GdkGeometry hints{};
      hints.min_width = o.minWidth;
      hints.min_height = o.minHeight;
      gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (o.frameless) gtk_window_set_decorated(window_, FALSE);
    if (o.skipTaskbar) {
      gtk_window_set_skip_taskbar_hint(window_, TRUE);
      gtk_window_set_skip_pager_hint(window_, TRUE);
    }
    if (o.translucentWindow) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }

    WebKitWebsiteDataManager* data =
        cfg_.dataDir.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", cfg_.dataDir.c_str(), "base-cache-directory",
                                              (cfg_.dataDir + "/cache").c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page, always from the bridge: no memory of earlier pages needed.
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* drag = webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, drag);
    webkit_user_script_unref(drag);
    webkit_user_content_manager_register_script_message_handler(content, "pellmorDrag");
    g_signal_connect(content, "script-message-received::pellmorDrag", G_CALLBACK(OnDragMessage), this);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
    g_object_unref(web);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The pages are forms and lists: drawn in software, the web process needs no GL context and
    // no shader compiler, which took about 100 MB of its memory and time before the first draw.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    ApplyBackground(o.background);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessGone), this);
    if (o.fileDrop) {
      g_signal_connect(view_, "drag-data-received", G_CALLBACK(OnDragData), this);
      g_signal_connect(view_, "drag-drop", G_CALLBACK(OnDragDrop), this);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);

    webkit_web_view_load_uri(view_, cfg_.pageUrl.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
  }

  // ---- Context ----

  void Emit(const std::string& event, const json& args) override { cfg_.emit(event, args); }
  // Show, hide and reload wait for the toolkit's loop, so that a loop that stopped answering is
  // seen by the caller's time limit.
  void Show() override {
    OnGtkWait([this] {
      gtk_widget_show(GTK_WIDGET(window_));
      gtk_window_present(window_);
    });
  }
  void Unminimise() override {
    OnGtkWait([this] {
      gtk_window_deiconify(window_);
      gtk_window_present(window_);
    });
  }
  void Hide() override {
    OnGtkWait([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
  }
  bool IsMinimised() override { return minimised_; }
  bool Minimise() override {
    OnGtkWait([this] { gtk_window_iconify(window_); });
    return true;
  }
  void Reload() override {
    OnGtkWait([this] { webkit_web_view_reload_bypass_cache(view_); });
  }
  void Quit() override {
    if (ended_ || (cfg_.beforeClose && cfg_.beforeClose())) return;
    RequestEnd();
  }
  void SetAlwaysOnTop(bool on) override {
    OnGtk([this, on] { gtk_window_set_keep_above(window_, on); });
  }
  void SetBackgroundColour(const Rgba& c) override {
    OnGtk([this, c] { ApplyBackground(c); });
  }
  void SetSize(int w, int h) override {
    OnGtk([this, w, h] { gtk_window_resize(window_, w, h); });
  }
  std::pair<int, int> Size() override {
    std::lock_guard lock(mu_);
    return size_;
  }
  void SetPosition(int x, int y) override {
    OnGtk([this, x, y] { gtk_window_move(window_, x, y); });
  }
  std::pair<int, int> Position() override {
    std::lock_guard lock(mu_);
    return pos_;
  }
  pellmor::Expected<std::vector<std::string>> Dialog(DialogKind kind, const std::string& title,
                                                     const std::string& defaultName,
                                                     const std::vector<DialogFilter>& filters) override;
  pellmor::Status OpenURL(const std::string& url) override { return cfg_.openUrl(url); }
  pellmor::Status StartTray(TrayOptions options) override {
    if (!SessionBusAvailable()) return pellmor::Fail("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    OnGtk([this, options = std::move(options)]() mutable {
      if (!tray_) tray_ = std::make_unique<GtkTray>(std::move(options), &trayRegistered_);
    });
    return {};
  }
  void StopTray() override {
    OnGtkWait([this] { tray_.reset(); }, std::chrono::seconds(2));
  }
  bool TrayRegistered() override { return trayRegistered_; }

  // ---- BackendContext ----

  void RequestEnd() override {
    ended_ = true;
    // Queued even when called on the loop's thread before the loop runs: it quits the loop
    // as soon as it starts.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          auto* me = static_cast<NativeContext*>(p);
          if (me->loop_) g_main_loop_quit(me->loop_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  void WaitForEnd() override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (!ended_) g_main_loop_run(loop_);
    ended_ = true;
  }

 private:
  // Runs f on the toolkit's thread: at once when called there, else queued to its loop.
  void OnGtk(std::function<void()> f) {
    if (std::this_thread::get_id() == gtkThread_) {
      f();
      return;
    }
    if (ended_) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  // Waits for f until the loop ends or, with a limit, until the limit has passed.
  void OnGtkWait(std::function<void()> f, std::chrono::milliseconds limit = std::chrono::milliseconds::max()) {
    if (std::this_thread::get_id() == gtkThread_) {
      f();
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    OnGtk([f = std::move(f), done] {
      f();
      done->set_value();
    });
    auto until = limit == std::chrono::milliseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                           : std::chrono::steady_clock::now() + limit;
    while (fut.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (ended_ || std::chrono::steady_clock::now() >= until) return;
  }

  void ApplyBackground(const Rgba& c) {
    // A window that is not translucent cannot show through: its background is always opaque.
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, cfg_.window.translucentWindow ? c.a / 255.0 : 1.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    if (me->cfg_.beforeClose && me->cfg_.beforeClose()) return TRUE;
    me->RequestEnd();
    return TRUE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer p) {
    static_cast<NativeContext*>(p)->minimised_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static gboolean OnConfigure(GtkWidget* w, GdkEventConfigure*, gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    std::lock_guard lock(me->mu_);
    me->size_ = {width, height};
    me->pos_ = {x, y};
    return FALSE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !SameOrigin(uri, me->cfg_.origin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // The page has its own menus; the view's (reload, inspect) stays out of the way.
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static gboolean OnWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
    return FALSE;
  }

  static void OnDragMessage(WebKitUserContentManager*, gpointer, gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(me->window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(me->window_, 1, x, y, gtk_get_current_event_time());
  }

  // The view asks for the dragged data while the pointer moves over it; the paths are kept for
  // the drop, and the view still handles both itself, so the page's own drop handling stays.
  static void OnDragData(GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* data, guint, guint, gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u; ++u)
        if (auto path = PathFromFileUri(*u)) paths.push_back(*path);
      g_strfreev(uris);
    }
    me->dragPaths_ = std::move(paths);
  }

  static gboolean OnDragDrop(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer p) {
    auto* me = static_cast<NativeContext*>(p);
    if (!me->dragPaths_.empty()) me->Emit("shell:file-drop", json::array({x, y, me->dragPaths_}));
    me->dragPaths_.clear();
    return FALSE;
  }

  NativeConfig cfg_;
  std::thread::id gtkThread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<bool> minimised_{false};
  std::vector<std::string> dragPaths_;       // toolkit thread only
  std::atomic<bool> trayRegistered_{false};  // written by tray_, so it outlives it
  std::unique_ptr<GtkTray> tray_;            // toolkit thread only
  std::mutex mu_;
  std::pair<int, int> size_{0, 0};
  std::pair<int, int> pos_{0, 0};
};

struct PendingChooser {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::vector<std::string> paths;
};

void AddFilters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.c_str());
    size_t start = 0;
    while (start <= f.pattern.size()) {
      size_t end = f.pattern.find(';', start);
      if (end == std::string::npos) end = f.pattern.size();
      std::string one = f.pattern.substr(start, end - start);
      if (!one.empty()) gtk_file_filter_add_pattern(filter, one.c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

pellmor::Expected<std::vector<std::string>> NativeContext::Dialog(DialogKind kind, const std::string& title,
                                                                  const std::string& defaultName,
                                                                  const std::vector<DialogFilter>& filters) {
  auto pending = std::make_shared<PendingChooser>();
  // The chooser must not be run on the toolkit's thread by a caller that waits for it.
  if (std::this_thread::get_id() == gtkThread_) return std::vector<std::string>{};
  OnGtk([this, pending, kind, title, defaultName, filters] {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (kind == DialogKind::OpenFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (kind == DialogKind::SaveFile) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* dlg =
        gtk_file_chooser_native_new(ChooserTitle(kind, title), window_, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
    gtk_file_chooser_set_select_multiple(chooser, kind == DialogKind::OpenFiles);
    if (kind == DialogKind::SaveFile) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!defaultName.empty()) gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
    }
    if (kind != DialogKind::OpenFolder) AddFilters(chooser, filters);
    auto* holder = new std::shared_ptr<PendingChooser>(pending);
    g_signal_connect_data(
        dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer p) {
          auto& pc = **static_cast<std::shared_ptr<PendingChooser>*>(p);
          std::vector<std::string> paths;
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            for (GSList* f = files; f; f = f->next) {
              paths.emplace_back(static_cast<char*>(f->data));
              g_free(f->data);
            }
            g_slist_free(files);
          }
          {
            std::lock_guard lock(pc.mu);
            pc.paths = std::move(paths);
            pc.done = true;
          }
          pc.cv.notify_all();
          g_object_unref(d);
        }),
        holder, [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<PendingChooser>*>(p); },
        GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
  });
  std::unique_lock lock(pending->mu);
  // After the window has gone, a chooser that never answered counts as cancelled.
  while (!pending->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending->done; }))
    if (ended_) return std::vector<std::string>{};
  return pending->paths;
}

bool OpenDisplay() {
  // The window lookups and raises of the program speak X11: on a Wayland session the window runs
  // through XWayland. Chosen for our toolkit only: an exported GDK_BACKEND would push every
  // program we start onto XWayland too.
  gdk_set_allowed_backends("x11");
  // Without arguments GTK names no program: the window's WM_CLASS is then "pellmor", "Pellmor",
  // the StartupWMClass of the menu entry, whatever the executable's file is called.
  g_set_prgname("pellmor");
  return gtk_init_check(nullptr, nullptr);
}

std::shared_ptr<BackendContext> OpenNativeWindow(NativeConfig config) {
  auto ctx = std::make_shared<NativeContext>(std::move(config));
  ctx->Build();
  return ctx;
}

constexpr PellmorNativeModule kModule{kNativeModuleAbi, sizeof(NativeConfig), OpenDisplay, OpenNativeWindow};

}  // namespace

}  // namespace shell

extern "C" __attribute__((visibility("default"))) const PellmorNativeModule* pellmor_native_module() {
  return &shell::kModule;
}
