// The main process's tray item on a private session bus with a stand-in tray host: what it
// registers (id, title, picture, menu) and what its menu does, and that it comes back when the
// host restarts.
#include <sys/stat.h>

#include "api/desktop.h"
#include "api/harness.h"
#include "api/session_bus.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

// The exact string the item must report as its Id property; the first test compares it whole, so a
// changed id in the program has to be changed here too.
constexpr const char* kItemId = "pellmor-5b0f3c2e-8d4a-4f61-9a7e-2c1d7e93b6a4";

// One entry of the tray menu as the program sends it. The id is what a click event must carry
// back; label and type stay empty when the entry has no such property.
struct MenuEntry {
  int id = 0;
  std::string label, type;
};

// Gives each test its own display, bus, tray host and sandbox. These members are built before
// SetUp runs, and a Process held by a test body ends before any of them is destroyed.
class Tray : public ::testing::Test {
 protected:
  // The watcher is up before a test calls Start, so the program finds a tray host from the
  // beginning unless the test drops it first. A skip or failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    if (!Desktop::Installed() || !SessionBus::Installed()) GTEST_SKIP() << "Xvfb, openbox or dbus-daemon missing";
    ASSERT_TRUE(desktop_.Ready()) << "the X desktop (Xvfb with openbox) did not come up";
    ASSERT_TRUE(bus_.Ready()) << "the session bus did not start";
    watcher_ = std::make_unique<FakeWatcher>(bus_.Address());
    ASSERT_TRUE(watcher_->Ready());
    conn_ = ConnectTo(bus_.Address());
    ASSERT_NE(conn_, nullptr);
  }
  // Runs even when SetUp skipped or failed early, so conn_ may still be null.
  void TearDown() override {
    if (conn_) g_object_unref(conn_);
  }

  // Starts the program against the private display and bus through its environment. Call it only
  // after SetUp has succeeded, since both addresses come from there.
  std::unique_ptr<Process> Start() {
    return std::make_unique<Process>(
        box_, std::vector<std::string>{}, "",
        std::vector<std::pair<std::string, std::string>>{{"PELLMOR_SHELL", "native"},
                                                         {"DISPLAY", desktop_.Name()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus_.Address()},
                                                         {"NO_AT_BRIDGE", "1"}});
  }

  // Sends one blocking call to the item's bus name, waiting up to 20 seconds. A reply whose type
  // differs from the one given counts as an error. A failure is recorded but does not stop the
  // test, so callers must check for null; a non-null result is theirs to unref.
  GVariant* Call(const FakeWatcher::Item& item, const std::string& path, const char* iface, const char* method,
                 GVariant* args, const char* reply) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, item.bus.c_str(), path.c_str(), iface, method, args,
                                              G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &err);
    EXPECT_EQ(err, nullptr) << method << ": " << (err ? err->message : "");
    if (err) g_error_free(err);
    return r;
  }

  // Reads a property through the standard Get call, which wraps the value in a variant. Strings
  // and object paths come back as text; a failed call or any other type gives an empty string.
  std::string Property(const FakeWatcher::Item& item, const char* name) {
    GVariant* r = Call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    if (!r) return "";
    GVariant* value = nullptr;
    g_variant_get(r, "(v)", &value);
    std::string text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(value, nullptr)
            : "";
    g_variant_unref(value);
    g_variant_unref(r);
    return text;
  }

  // The top level of the item's menu as dbusmenu lays it out.
  std::vector<MenuEntry> Menu(const FakeWatcher::Item& item, const std::string& menuPath) {
    const gchar* none[] = {nullptr};
    // Asks for the children of the root entry 0, one level deep. The empty name list requests all
    // properties. In the reply, field 1 is the root layout after the revision number, and field 2
    // of that layout holds the children.
    GVariant* r = Call(item, menuPath, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, 1, none),
                       "(u(ia{sv}av))");
    std::vector<MenuEntry> entries;
    if (!r) return entries;
    GVariant* layout = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Each child comes boxed in a variant of its own and has to be unwrapped before its fields
      // can be read.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry e;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
      const gchar* s = nullptr;
      // The "&s" format lends a pointer into props, so the text is copied into the entry before
      // props is released. A missing key leaves the field empty, which is how a separator can end
      // up with an empty label.
      if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) e.type = s;
      entries.push_back(e);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return entries;
  }

  Desktop desktop_;
  SessionBus bus_;
  std::unique_ptr<FakeWatcher> watcher_;
  GDBusConnection* conn_ = nullptr;
  Sandbox box_;
};

// Polls the log every 50 ms until the text appears or the limit passes. The deadline is checked
// only after a failed search, so the log is read at least once. Text written earlier also matches,
// so it cannot tell a new line from an old one.
bool LogHas(const Sandbox& box, const std::string& text, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (box.DiagLog().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST_F(Tray, ItemRegistersWithItsMenuComesBackWithItsHostAndQuitEndsTheProgram) {
  auto p = Start();
  auto item = watcher_->WaitForItem(60s);
  ASSERT_TRUE(item.has_value()) << "no item registered with the watcher";
  EXPECT_EQ(Property(*item, "Id"), kItemId);
  EXPECT_EQ(Property(*item, "Title"), "Pellmor · Pellmor");

  // The picture: a PNG the host can read, in a folder of this user only.
  fs::path png = Property(*item, "IconName");
  ASSERT_TRUE(png.is_absolute() && fs::exists(png)) << png;
  std::string folder = png.parent_path().string();
  struct stat st {};
  ASSERT_EQ(::stat(png.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask picks the group and other bits: 0700 & 0077 is 0 and passes, while 0750 & 0077 is 050
  // and fails.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(st.st_uid, ::getuid());

  std::string menuPath = Property(*item, "Menu");
  auto menu = Menu(*item, menuPath);
  // Fatal, because the loop below and the later clicks index the entries by position: 2 is hide
  // and 4 is quit.
  ASSERT_EQ(menu.size(), 5u);
  const char* labels[] = {"显示主窗口", "打开Pellmor启动", "缩到托盘", "", "退出程序"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(menu[i].label, labels[i]) << i;
  EXPECT_EQ(menu[3].type, "separator");
  EXPECT_TRUE(LogHas(box_, "tray ready (native)", 10s));

  // The host restarts: the item registers with the new one by itself.
  watcher_.reset();
  // The old watcher is reset first; assigning directly would construct the new one while the old
  // one still existed, and the program would see no restart.
  watcher_ = std::make_unique<FakeWatcher>(bus_.Address());
  ASSERT_TRUE(watcher_->Ready());
  auto again = watcher_->WaitForItem(30s);
  ASSERT_TRUE(again.has_value()) << "the item did not register with the restarted watcher";
  // The same bus name shows that the item still belongs to the same peer, so the menu path and
  // entry ids read before the restart are used again below.
  EXPECT_EQ(again->bus, item->bus);
  EXPECT_TRUE(LogHas(box_, "tray re-registered", 10s));

  // "Hide to tray" hides the window; "quit" ends the program.
  GVariant* r = Call(*again, menuPath, "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", menu[2].id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (r) g_variant_unref(r);
  bool hidden = false;
  // Polls up to 200 times with 50 ms between, about ten seconds, since the reply to the click is
  // not taken as proof that the window is gone.
  for (int i = 0; i < 200 && !hidden; ++i, std::this_thread::sleep_for(50ms)) hidden = p->Ok("IsHidden").get<bool>();
  EXPECT_TRUE(hidden);
  r = Call(*again, menuPath, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", menu[4].id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (r) g_variant_unref(r);
  EXPECT_EQ(p->Wait(30s), 0);
  // Read once without polling, because the program has already exited.
  std::string log = box_.DiagLog();
  EXPECT_NE(log.find("tray menu: hide"), std::string::npos);
  EXPECT_NE(log.find("tray menu: quit"), std::string::npos);
}

// A session without a tray host: the program says why it has no tray icon, and hiding to the
// tray minimises the window, which stays reachable from the task bar.
TEST_F(Tray, WithoutAHostTheProgramRunsOnAndMinimises) {
  // SetUp created a host, so it is removed before the program starts.
  watcher_.reset();
  auto p = Start();
  EXPECT_TRUE(LogHas(box_, "tray: no status notifier host", 30s));
  p->Ok("HideToTray");
  EXPECT_FALSE(p->Ok("IsHidden").get<bool>());
  EXPECT_TRUE(LogHas(box_, "WindowHide: no tray item, minimised ok=true", 10s));
  EXPECT_EQ(p->Quit(), 0);
}

// With a host holding the item, a locked window that is closed or minimised goes to the tray, and
// the close question of an unlocked window offers the tray.
TEST_F(Tray, LockedWindowGoesToTheTrayWhenClosedOrMinimised) {
  auto p = Start();
  ASSERT_TRUE(watcher_->WaitForItem(60s).has_value());
  ASSERT_TRUE(LogHas(box_, "tray ready (native)", 30s));
  auto x = platform::X11Desktop::Open();
  std::optional<platform::TopLevelWindow> w;
  for (int i = 0; i < 1200 && !(w && w->viewable); ++i, std::this_thread::sleep_for(50ms))
    w = x->FindByTitle("Pellmor");
  ASSERT_TRUE(w && w->viewable);
  // Gives a close or minimise about three seconds to take effect, 150 polls 20 ms apart, because
  // the request reaches the program through the X server and not through the bridge.
  auto hidden = [&] {
    for (int i = 0; i < 150; ++i, std::this_thread::sleep_for(20ms))
      if (p->Ok("IsHidden").get<bool>()) return true;
    return false;
  };
  {
    // Opened before the close is sent, so the event cannot come ahead of the listener.
    EventStream events(*p);
    x->Close(w->id);
    x->Sync();
    auto asked = events.Next("app:close-request");
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, json::array({{{"tray", true}}}));
  }

  // Sets the password that the lock relies on. lockMinimizeTray is off, so the minimise at the end
  // must reach the tray without that setting.
  p->Ok("SaveSettings", json::array({json{{"xshellPath", ""},
                                          {"masterPassword", ""},
                                          {"theme", "light"},
                                          {"appPassword", "pw-tray"},
                                          {"clearAppPassword", false},
                                          {"lockMinimizeTray", false},
                                          {"lockIdleMinutes", 0},
                                          {"rdpLaunchMode", "legacy"}}}));
  p->Ok("Lock");
  x->Close(w->id);
  x->Sync();
  EXPECT_TRUE(hidden());
  EXPECT_EQ(p->Ok("AppMode"), "main");

  std::this_thread::sleep_for(1s);  // past the show debounce
  p->Ok("ShowWindow");
  ASSERT_FALSE(p->Ok("IsHidden").get<bool>());
  // Forgets the window found before the hide; its old viewable flag would otherwise end the loop
  // at once, before the window is mapped again.
  w.reset();
  for (int i = 0; i < 1200 && !(w && w->viewable); ++i, std::this_thread::sleep_for(50ms))
    w = x->FindByTitle("Pellmor");
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(desktop_.Run({"xdotool", "windowminimize", std::to_string(w->id)}), 0);
  EXPECT_TRUE(hidden());
  EXPECT_EQ(p->Quit(), 0);
}

}  // namespace
}  // namespace apitest
