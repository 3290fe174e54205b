/*
 * Starts a throwaway dbus-daemon as a child process and answers, on a thread of its own, the calls
 * a tray item makes to its watcher. SessionBus comes first: its constructor blocks until the
 * daemon has printed an address, which is then passed to ConnectTo or FakeWatcher. The watcher's
 * thread serves bus calls from a private GLib main context and stores registrations under a mutex,
 * where WaitForItem picks them up from the test's thread. Both classes report a failed start
 * through Ready() and throw nothing for it, so check it before use. Destroy the watcher before the
 * bus.
 */
#pragma once
// A private D-Bus session bus for tests of the tray item (dbus-daemon with its own settings in a
// temporary folder, ended with the fixture), and a small StatusNotifierWatcher on it that
// records which items register, as a desktop's tray host would.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace apitest {

// Owns the daemon process and its folder, hence not copyable: a second copy would signal the same
// pid and delete the same folder.
class SessionBus {
 public:
  SessionBus() {
    std::random_device rd;
    dir_ =
        std::filesystem::temp_directory_path() / ("pellmor-bus-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the fork below lets the daemon read it.
    std::ofstream(dir_ / "session.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
        << dir_.string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // In the child. The death signal set here survives the exec, so the daemon does not outlive a
    // test that crashes before its destructor runs.
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::dup2(fds[1], 3);
      // The pipe's write end now sits at 3, the number given to --print-address, so everything
      // above it can go. An inherited descriptor left open would stay held for as long as the
      // daemon runs.
      for (int fd = 4; fd < 1024; ++fd) ::close(fd);
      std::string config = "--config-file=" + (dir_ / "session.conf").string();
      ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", "--print-address=3", config.c_str(),
               static_cast<char*>(nullptr));
      // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
      // from the test process; the parent then reads end of file and address_ stays empty.
      _exit(127);
    }
    ::close(fds[1]);
    // The parent's write end had to be closed first, or a daemon that dies without printing would
    // leave the read below waiting forever.
    char c;
    // The daemon prints its address once it accepts connections.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  ~SessionBus() {
    // pid_ is still -1 if the pipe or the fork failed, and kill(-1, ...) would signal every
    // process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure the daemon has ended before its socket folder is
      // removed.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  static bool Installed() { return ::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }
  bool Ready() const { return !address_.empty(); }
  const std::string& Address() const { return address_; }

 private:
  std::filesystem::path dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// One connection of the test to the bus, for calls made directly (no main loop needed).
inline GDBusConnection* ConnectTo(const std::string& address) {
  // Returns null on failure, with the error details dropped; otherwise the caller owns the
  // reference. The message-bus flag makes GLib say Hello to the daemon, which gives the connection
  // its unique name.
  return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, nullptr);
}

// Owns org.kde.StatusNotifierWatcher on its own connection and thread while it lives; dropping
// it is the watcher going away (its connection closes, the name loses its owner).
class FakeWatcher {
 public:
  struct Item {
    std::string bus;   // the item's bus name
    std::string path;  // its object path
  };

  explicit FakeWatcher(const std::string& address) {
    std::promise<bool> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, address, &started] { Run(address, started); });
    // Blocks until Run has tried to take the name, so ready_ and context_ are settled once the
    // constructor returns.
    ready_ = ready.get();
  }
  ~FakeWatcher() {
    // Set before the wakeup: Run's loop tests the flag only between iterations and may be blocked
    // inside one.
    stop_ = true;
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool Ready() const { return ready_; }

  std::optional<Item> WaitForItem(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    // The predicate is tested before waiting, so an item that registered earlier is returned at
    // once. With several, the latest wins.
    if (!cv_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
    return items_.back();
  }

 private:
  // GLib checks incoming calls against this description, so a method or property must be declared
  // here to reach the handlers. Run registers interfaces[0], the single interface listed.
  static constexpr const char* kXml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  void Run(const std::string& address, std::promise<bool>& started) {
    GMainContext* context = context_ = g_main_context_new();
    // Must precede the registration: GLib dispatches the object's handlers in the context that is
    // the thread default at that moment, and this is the one the loop below runs.
    g_main_context_push_thread_default(context);
    GDBusConnection* conn = ConnectTo(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{OnCall, OnGetProperty, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name appear
    // can call it straight away.
    guint object = conn ? g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", node->interfaces[0],
                                                            &vtable, this, nullptr, nullptr)
                        : 0;
    bool owned = false;
    if (object) {
      GVariant* reply =
          g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // Any other reply code, like a failed call, leaves owned false; the loop is then skipped
        // and Ready() is false.
        owned = result == 1;
        g_variant_unref(reply);
      }
    }
    started.set_value(owned);
    while (owned && !stop_) g_main_context_iteration(context, TRUE);
    if (object) g_dbus_connection_unregister_object(conn, object);
    if (conn) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer p) {
    auto* me = static_cast<FakeWatcher*>(p);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // "&s" lends a pointer into params without copying; Item's strings make the copy that
      // outlives the call. For sender ":1.7", service "/tray/a" is stored as ":1.7" with
      // "/tray/a", while "org.example.Tray" is stored as that name with "/StatusNotifierItem".
      g_variant_get(params, "(&s)", &service);
      // An item names either its object path (on the caller's connection) or its bus name.
      Item item = service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
      {
        std::lock_guard lock(me->mu_);
        me->items_.push_back(item);
      }
      me->cv_.notify_all();
    }
    // Both declared methods get this empty reply, which also consumes the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer p) {
    auto* me = static_cast<FakeWatcher*>(p);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // The remaining declared property is the item list, each entry being bus name and path joined,
    // such as ":1.7/StatusNotifierItem".
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(me->mu_);
    for (const auto& item : me->items_) g_variant_builder_add(&names, "s", (item.bus + item.path).c_str());
    return g_variant_builder_end(&names);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_. Entries are appended and never removed, so an item that registers twice is
  // listed twice.
  std::vector<Item> items_;
};

}  // namespace apitest
