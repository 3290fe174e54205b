// The program password over the bridge: a restarted process starts locked, refuses data
// methods until unlocked, and locking can take the window to the tray.
#include <atomic>
#include <mutex>

#include "api/harness.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

// Drives the lock through bridge calls and restarts the binary by ending one Process and creating
// another on the same sandbox. A password set in a running process does not lock it, so the tests
// reach the locked state by a restart, by a lock call or by hiding to the tray. Setting reads the
// store file through its own connection to see the sealed values, and EventLog follows the page's
// events on a second thread. The text below is the answer while another connection holds the
// store, distinct from kLocked and from the message for a wrong password.
constexpr char kBusy[] = "数据库正忙，请稍后重试";

// Collects the names of the events the process pushes to its page.
class EventLog {
 public:
  explicit EventLog(Process& p) : sse_("127.0.0.1", p.Port()) {
    // The stream may stay silent for a while; the read waits up to 30 s for data before it gives
    // up.
    sse_.set_read_timeout(30, 0);
    // The token is copied into the thread's function, so the thread does not reach back into the
    // Process for it.
    reader_ = std::thread([this, token = p.Token()] {
      // This request lasts as long as the stream does, which is why it needs a thread of its own.
      sse_.Get(("/api/events?token=" + token).c_str(), [this](const char* data, size_t n) {
        std::lock_guard lock(mu_);
        // A chunk may end in the middle of an event, so all text is kept in one string and
        // searched as a whole.
        text_.append(data, n);
        // Returning false ends the request, but this runs only when data arrives; on a silent
        // stream the destructor's call to stop has to end it.
        return !stop_.load();
      });
    });
    // Gives the request time to connect, as the test triggers its event right after construction.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The thread must be joined before the members it uses go away, and destroying a thread that is
  // still joinable would end the whole test program. Stopping the client first keeps the join from
  // waiting on a silent stream.
  ~EventLog() {
    stop_ = true;
    sse_.stop();
    reader_.join();
  }
  // Waits up to 3 s for an event.
  bool Saw(const std::string& name) {
    // 150 rounds of 20 ms make the 3 s. Text already received counts too, so an event from before
    // the call is found; a test that needs a new one creates a new log.
    for (int i = 0; i < 150; ++i) {
      {
        // The lock covers only the search, so the reader can add text while this loop sleeps.
        std::lock_guard lock(mu_);
        // The line break makes the name match to its end: "app:lock" would not be found in
        // "app:locked".
        if (text_.find("event: " + name + "\n") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  httplib::Client sse_;
  // Started in the constructor's body because mu_, text_ and stop_ are declared after it and must
  // be ready before the thread runs.
  std::thread reader_;
  std::mutex mu_;
  std::string text_;
  std::atomic<bool> stop_{false};
};

// Reads one stored value as it lies in the file, without unsealing it. A missing row and an empty
// value both give "", while a failure to open or prepare gives a text starting with "<error",
// which no check expects.
std::string Setting(const Sandbox& box, const std::string& key) {
  auto c = store::sqlite::Connection::Open(box.Store().string());
  if (!c) return "<error>";
  // The running program may be writing: wait for its lock rather than fail to prepare.
  if (!c->Exec("PRAGMA busy_timeout = 5000")) return "<error>";
  auto st = c->Prepare("SELECT value FROM settings WHERE key=?");
  if (!st) return "<error: " + st.error().message + ">";
  // SQLite counts parameters from 1 but result columns from 0.
  st->Bind(1, key);
  auto row = st->Step();
  return row && *row ? st->Text(0) : "";
}

TEST(Lock, RestartedProcessIsLockedUntilTheRightPasswordIsEntered) {
  Sandbox box;
  const std::string password = "Tr0ub4dor&3-lock";
  const std::string master = "xshell-master-Qv7";
  // Gathers every text that must not turn up in the diagnostic log; the list grows during the test
  // and is checked at its end.
  std::vector<std::string> secrets{password, master};
  {
    Process p(box);
    EXPECT_EQ(p.Ok("NeedUnlock"), false);
    // Read now, while the key is still stored in plain form; once a password is set this row is
    // empty.
    secrets.push_back(Setting(box, "dataCryptoKey"));
    // Without a password, Lock changes nothing.
    p.Ok("Lock");
    EXPECT_EQ(p.Ok("NeedUnlock"), false);
    EXPECT_EQ(p.Ok("GetSettings")["hasAppPassword"], false);

    p.Ok("SaveSettings", json::array({SettingsWith({{"masterPassword", master}, {"appPassword", password}})}));
    // Whoever set the password is not locked out by it.
    EXPECT_EQ(p.Ok("NeedUnlock"), false);
    // The program password is never sent back: the page learns only that there is one. The master
    // password is returned in plain text while unlocked.
    json s = p.Ok("GetSettings");
    EXPECT_EQ(s["hasAppPassword"], true);
    EXPECT_EQ(s["appPassword"], "");
    EXPECT_EQ(s["masterPassword"], master);
    // The page's start-up answer carries the settings while unlocked.
    json start = p.Ok("GetPageStart");
    EXPECT_EQ(start["version"], buildVersion);
    EXPECT_EQ(start["theme"], p.Ok("GetTheme"));
    EXPECT_EQ(start["dbReady"], true);
    EXPECT_EQ(start["needUnlock"], false);
    EXPECT_EQ(start["settings"]["masterPassword"], master);
    EXPECT_EQ(start["dbPath"], p.Ok("GetDbPath"));
    EXPECT_EQ(start["dbSizeLabel"], p.Ok("GetDbSizeLabel"));
    // And the number of records of each list, as long as the list itself.
    p.Ok("SaveNote", {{{"id", 0}, {"name", "plan"}}});
    p.Ok("SaveBookmark", {{{"id", 0}, {"title", "home"}, {"url", "https://example.com"}}});
    p.Ok("SaveBookmark", {{{"id", 0}, {"title", "docs"}, {"url", "https://example.org"}}});
    json counts = p.Ok("GetPageStart")["counts"];
    const std::pair<const char*, const char*> lists[] = {
        {"remote", "ListConnections"},    {"database", "ListDatabases"},    {"commands", "ListFavorites"},
        {"notes", "ListNotes"},           {"gallery", "ListGalleryImages"}, {"bookmarks", "ListBookmarks"},
        {"passwords", "ListWebPasswords"}};
    // Comparing the sizes makes the test fail when the answer counts a kind of record that has no
    // row in this table.
    ASSERT_EQ(counts.size(), std::size(lists)) << counts.dump();
    for (const auto& [kind, method] : lists) EXPECT_EQ(counts[kind], p.Ok(method).size()) << kind;
    // A fixed number next to the comparison with the lists, so that two equally wrong answers do
    // not pass.
    EXPECT_EQ(counts["bookmarks"], 2);
    EXPECT_GT(counts["commands"], 0) << "a new store holds the built-in commands";
    EXPECT_EQ(p.Quit(), 0);
  }
  std::string hash = Setting(box, "appPasswordHash"), wrap = Setting(box, "dataKeyWrap");
  std::string sealedMaster = Setting(box, "masterPassword");
  // These checks also guard the cuts below: substr throws when its start lies beyond the end of
  // the text.
  ASSERT_EQ(hash.size(), 60u);
  ASSERT_EQ(wrap.rfind("WK1:", 0), 0u);
  ASSERT_EQ(sealedMaster.rfind("TG1:", 0), 0u);
  EXPECT_EQ(Setting(box, "dataCryptoKey"), "") << "the plain key is gone once a password wraps it";
  // Each value is also looked for without its beginning, so a log line that drops the prefix is
  // still caught. The prefixes WK1: and TG1: are four characters long; of the 60 characters of the
  // hash the last 31 are searched alone.
  secrets.insert(secrets.end(), {hash, hash.substr(29), wrap, wrap.substr(4), sealedMaster, sealedMaster.substr(4)});

  {
    Process p(box);
    EXPECT_EQ(p.Ok("NeedUnlock"), true);
    EXPECT_EQ(p.Err("GetSettings"), kLocked);
    // If this save went through, the password could be removed without knowing it.
    EXPECT_EQ(p.Err("SaveSettings", json::array({SettingsWith({{"clearAppPassword", true}})})), kLocked);
    EXPECT_EQ(p.Err("ListConnections"), kLocked);
    // These answers hold no stored records, and the page can ask for them before the password is
    // entered.
    EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
    EXPECT_EQ(p.Ok("IsDBReady"), true);
    // Locked, the start-up answer says so and leaves the settings out.
    json start = p.Ok("GetPageStart");
    EXPECT_EQ(start["needUnlock"], true);
    EXPECT_EQ(start["dbReady"], true);
    EXPECT_TRUE(start["settings"].is_null());
    EXPECT_TRUE(start["counts"].is_null());
    EXPECT_EQ(start["version"], buildVersion);

    EXPECT_EQ(p.Err("Unlock", json::array({"wrong"})), "程序密码错误");
    // An empty password gets the same answer as a wrong one.
    EXPECT_EQ(p.Err("Unlock", json::array({""})), "程序密码错误");
    EXPECT_EQ(p.Ok("NeedUnlock"), true);
    EXPECT_EQ(p.Err("GetSettings"), kLocked);

    EXPECT_TRUE(p.Ok("Unlock", json::array({password})).is_null());
    EXPECT_EQ(p.Ok("NeedUnlock"), false);
    // The store holds this value only in sealed form, so reading it back shows that unlocking
    // recovered the data key.
    EXPECT_EQ(p.Ok("GetSettings")["masterPassword"], master);
    EXPECT_EQ(p.Ok("GetPageStart")["settings"]["masterPassword"], master);
    EXPECT_EQ(p.Ok("GetPageStart")["counts"]["bookmarks"], 2);
    EXPECT_TRUE(p.Ok("ListConnections").is_array());

    // Locking again refuses data methods; the right password opens them again.
    {
      // Created before the lock call so that the event is not missed, and ended with this block
      // before the process is used further.
      EventLog events(p);
      p.Ok("LockAndMaybeTray");
      EXPECT_TRUE(events.Saw("app:locked"));
    }
    EXPECT_EQ(p.Ok("NeedUnlock"), true);
    EXPECT_EQ(p.Ok("IsHidden"), false) << "lockMinimizeTray is off: the window stays";
    EXPECT_EQ(p.Err("GetSettings"), kLocked);
    p.Ok("Unlock", json::array({password}));
    EXPECT_EQ(p.Ok("GetSettings")["masterPassword"], master);
    EXPECT_EQ(p.Quit(), 0);
  }

  std::string log = box.DiagLog();
  // Without this check an empty log would pass the search below without proving anything.
  ASSERT_NE(log.find("Unlock"), std::string::npos) << "the log was written";
  for (const auto& secret : secrets) {
    // An empty text is found at position 0 of any log, so a value that was not read would
    // otherwise be reported as a leak.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret text in the diagnostic log: " << secret;
  }
}

// Every method that reads or changes stored data, or acts on it, answers the lock message in a
// restarted process with a password set, and changes nothing.
TEST(Lock, EveryDataMethodAnswersTheLockAfterARestart) {
  Sandbox box;
  {
    Process p(box);
    p.Ok("SaveSettings", json::array({SettingsWith({{"appPassword", "pw-all"}})}));
    EXPECT_EQ(p.Quit(), 0);
  }
  // An empty record and ids that need not exist are enough: the lock must answer before a method
  // looks at its arguments, and any other error text would show that it did not.
  const json rec = json::object();
  // Pairs each method with arguments of a plausible shape. The table is kept by hand, so a new
  // method that touches stored data is covered only once it has a row here.
  const std::pair<const char*, json> calls[] = {
      {"GetSettings", json::array()},
      {"SaveSettings", json::array({SettingsWith({{"clearAppPassword", true}})})},
      // Remote hosts and their groups.
      {"ListConnections", json::array()},
      {"GetConnection", json::array({1})},
      {"SaveConnection", json::array({rec})},
      {"MoveConnection", json::array({1, 1})},
      {"ReorderConnections", json::array({"默认", json::array({1})})},
      {"DeleteConnection", json::array({1})},
      {"CheckOnline", json::array({1})},
      {"CheckAllOnline", json::array()},
      {"Connect", json::array({1})},
      {"ExportSessionFile", json::array({1})},
      {"ConnectInTerminal", json::array({1})},
      {"ConnectGroup", json::array({"默认", false})},
      {"ImportHostsFile", json::array({"xshell-folder", "默认", ""})},
      {"ListFeatureGroups", json::array({"notes"})},
      {"CreateFeatureGroup", json::array({"notes", "x"})},
      {"DeleteFeatureGroup", json::array({"notes", "x"})},
      {"RenameGroup", json::array({"notes", "x", "y"})},
      {"MoveFeatureGroup", json::array({"notes", "x", 1})},
      {"ReorderFeatureGroups", json::array({"notes", json::array({"x"})})},
      {"ApplyNoteGroupColor", json::array({"x", "red"})},
      // The vault.
      {"ListFavorites", json::array()},
      {"SaveFavorite", json::array({rec})},
      {"DeleteFavorite", json::array({1})},
      {"ListNotes", json::array()},
      {"SaveNote", json::array({rec})},
      {"DeleteNote", json::array({1})},
      {"ExportNoteHTML", json::array({1})},
      {"ListGalleryImages", json::array()},
      {"GetGalleryImage", json::array({1})},
      {"SaveGalleryImage", json::array({rec})},
      {"DeleteGalleryImage", json::array({1})},
      {"ExportGalleryImage", json::array({1})},
      {"SaveImageDataURL", json::array({"data:image/png;base64,AAAA", "x"})},
      {"ListBookmarks", json::array()},
      {"SaveBookmark", json::array({rec})},
      {"DeleteBookmark", json::array({1})},
      {"OpenBookmark", json::array({1})},
      {"ListWebPasswords", json::array()},
      {"SaveWebPassword", json::array({rec})},
      {"DeleteWebPassword", json::array({1})},
      {"OpenWebPasswordURL", json::array({1})},
      {"ImportBookmarksFile", json::array()},
      {"ImportPasswordsFile", json::array()},
      {"ExportModuleBackup", json::array({"notes", "pw"})},
      {"ImportModuleBackup", json::array({"notes", "pw"})},
      // Database profiles and their workspaces.
      {"ListDatabases", json::array()},
      {"SaveDatabase", json::array({rec})},
      {"DeleteDatabase", json::array({1})},
      {"GetDatabaseConnString", json::array({1})},
      {"CheckDatabaseOnline", json::array({1})},
      {"ConnectDatabase", json::array({1})},
      {"QueryDatabase", json::array({1, "select 1", nullptr})},
      {"ListDatabaseObjects", json::array({1})},
      {"BrowseDatabaseObject", json::array({1, "table", "t", 10})},
      {"DescribeDatabaseObject", json::array({1, "table", "t"})},
      {"GetDatabasePrimaryKeys", json::array({1, "t"})},
      {"UpdateDatabaseCell", json::array({1, "t", json::array({"id"}), json::array({"1"}), "c", "v"})},
      {"InsertDatabaseRow", json::array({1, "t", json::array({"c"}), json::array({"v"})})},
      {"DeleteDatabaseRow", json::array({1, "t", json::array({"id"}), json::array({"1"})})},
      {"ImportDatabaseCSV", json::array({1, "t"})},
      {"ExportDatabaseCSV", json::array({1, "t", "t", "", false})},
      {"ExportDatabaseResult", json::array({"t", json::array({"c"}), json::array()})},
      // The launcher's data.
      {"ListLauncherGroups", json::array()},
      {"SaveLauncherGroup", json::array({rec})},
      {"DeleteLauncherGroup", json::array({1})},
      {"ReorderLauncherGroups", json::array({json::array({1})})},
      {"ListLauncherItems", json::array({0})},
      {"SaveLauncherItem", json::array({rec})},
      {"DeleteLauncherItem", json::array({1})},
      {"ReorderLauncherItems", json::array({0, json::array({1})})},
      {"GetLauncherPrefs", json::array()},
      {"SaveLauncherPrefs", json::array({rec})},
      {"GetLauncherSyncRev", json::array()},
      {"AddLauncherPath", json::array({0, "/bin/ls"})},
      {"PickLauncherPath", json::array()},
      {"PickLauncherFolder", json::array()},
      {"PickLauncherFiles", json::array({0})},
      {"LaunchLauncherItem", json::array({1, false})},
      {"OpenLauncherItemFolder", json::array({1})},
      {"RefreshLauncherItemIcon", json::array({1})},
      {"RefreshLauncherGroupIcons", json::array({0})},
      {"ImportRolanLauncherFile", json::array()},
      {"SaveLauncherWindowBounds", json::array({0, 0, 800, 600})},
  };
  Process p(box);
  ASSERT_EQ(p.Ok("NeedUnlock"), true);
  // Methods such as PickLauncherPath would otherwise wait for a dialog; locked, they must refuse
  // without opening one.
  for (const auto& [method, args] : calls) EXPECT_EQ(p.Err(method, args), kLocked) << method;
  // Nothing was written: the password still holds and no record came in.
  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  p.Ok("Unlock", json::array({"pw-all"}));
  // These lists are empty in a new store, so any entry would come from the calls above.
  // ListFavorites is not among them because a new store already holds built-in commands.
  for (const char* list : {"ListConnections", "ListNotes", "ListDatabases", "ListBookmarks"})
    EXPECT_EQ(p.Ok(list), json::array()) << list;
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Lock, LockWithTrayHidesTheWindowAndClearingThePasswordUnlocksForGood) {
  Sandbox box;
  Process p(box);
  // With the tray option on, locking also hides the window, which the next test step sees both as
  // events and in IsHidden.
  p.Ok("SaveSettings",
       json::array({SettingsWith({{"appPassword", "pw"}, {"lockMinimizeTray", true}, {"lockIdleMinutes", 15}})}));
  EXPECT_EQ(p.Ok("IsHidden"), false);
  {
    EventLog events(p);
    p.Ok("LockAndMaybeTray");
    EXPECT_TRUE(events.Saw("app:locked"));
    EXPECT_TRUE(events.Saw("app:hide-window"));
  }
  EXPECT_EQ(p.Ok("IsHidden"), true);
  EXPECT_EQ(p.Ok("NeedUnlock"), true);

  // Showing does not unlock; hiding with the tray option locks as well.
  p.Ok("ShowWindow");
  EXPECT_EQ(p.Ok("IsHidden"), false);
  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  p.Ok("Unlock", json::array({"pw"}));
  // No lock call is made here: hiding alone must lock while the tray option is on.
  p.Ok("HideToTray");
  EXPECT_EQ(p.Ok("IsHidden"), true);
  EXPECT_EQ(p.Ok("NeedUnlock"), true);

  // The saves below need an unlocked program, since SaveSettings is refused otherwise.
  p.Ok("Unlock", json::array({"pw"}));
  // A password of blanks only is refused as empty instead of being stored.
  EXPECT_EQ(p.Err("SaveSettings", json::array({SettingsWith({{"appPassword", "   "}})})), "程序密码为空");
  // The lock options are sent switched on together with the clearing, yet read back as off and 0:
  // without a password they are not kept.
  p.Ok("SaveSettings",
       json::array({SettingsWith({{"clearAppPassword", true}, {"lockMinimizeTray", true}, {"lockIdleMinutes", 15}})}));
  json s = p.Ok("GetSettings");
  EXPECT_EQ(s["hasAppPassword"], false);
  EXPECT_EQ(s["lockMinimizeTray"], false);
  EXPECT_EQ(s["lockIdleMinutes"], 0);
  // Without a password nothing locks.
  p.Ok("LockAndMaybeTray");
  p.Ok("HideToTray");
  EXPECT_EQ(p.Ok("NeedUnlock"), false);
  EXPECT_EQ(p.Quit(), 0);

  // A second process on the same store shows that the cleared password is gone from the file and
  // not just from memory.
  Process again(box);
  EXPECT_EQ(again.Ok("NeedUnlock"), false);
  EXPECT_TRUE(again.Ok("GetSettings").is_object());
  EXPECT_EQ(again.Quit(), 0);
}

TEST(Lock, TraySwitchHidesTheLockedWindowAfterStart) {
  Sandbox box;
  {
    Process p(box);
    p.Ok("SaveSettings", json::array({SettingsWith({{"appPassword", "pw"}})}));
    EXPECT_EQ(p.Quit(), 0);
  }
  // The switch is given in capitals on purpose of the check: its case must not matter.
  Process p(box, {"--TRAY"});
  // The window hides some time after the start, so this asks up to 100 times with 20 ms between,
  // about 2 s, before the check below decides.
  for (int i = 0; i < 100 && !p.Ok("IsHidden").get<bool>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(p.Ok("IsHidden"), true);
  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  std::string log = box.DiagLog();
  // lockTray=false in this line shows that the hiding did not cause the lock; the program was
  // locked because it started with a password set.
  EXPECT_NE(log.find("HideToTray begin hasPass=true lockTray=false"), std::string::npos) << log;
  EXPECT_EQ(p.Quit(), 0);
}

// Another program holds the store (a sync client, a backup tool) while the user unlocks: the lock
// stays, the answer says the store is busy, and nothing is unsealed or written back.
TEST(Lock, BusyStoreKeepsTheLockAndSaysSo) {
  Sandbox box;
  {
    Process p(box);
    p.Ok("SaveSettings", json::array({SettingsWith({{"masterPassword", "m-secret"}, {"appPassword", "pw"}})}));
    EXPECT_EQ(p.Quit(), 0);
  }
  // The sealed text is kept to be compared at the end; the same text then shows that the value was
  // not sealed and stored again.
  std::string sealedMaster = Setting(box, "masterPassword");
  Process p(box);
  ASSERT_EQ(p.Ok("NeedUnlock"), true);
  auto other = store::sqlite::Connection::Open(box.Store().string());
  ASSERT_TRUE(other);
  // Held until the rollback, so that the program cannot get at the store in between.
  ASSERT_TRUE(other->Exec("BEGIN EXCLUSIVE"));
  // The password is wrong, but with the store held it cannot be checked, so the answer must be
  // busy. The same text gets the wrong-password message once the store is free.
  EXPECT_EQ(p.Err("Unlock", json::array({"anything"})), kBusy);
  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  // Although the program is locked, the busy message comes first here; after the rollback a data
  // method answers with the lock again.
  EXPECT_EQ(p.Err("GetSettings"), kBusy);
  ASSERT_TRUE(other->Exec("ROLLBACK"));

  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  EXPECT_EQ(p.Err("ListFavorites"), kLocked);
  EXPECT_EQ(p.Err("Unlock", json::array({"anything"})), "程序密码错误");
  p.Ok("Unlock", json::array({"pw"}));
  EXPECT_EQ(p.Ok("GetSettings")["masterPassword"], "m-secret");

  // Unlocked, a save and a lock while the store is held answer the same; the lock holds.
  ASSERT_TRUE(other->Exec("BEGIN EXCLUSIVE"));
  EXPECT_EQ(p.Err("SaveFavorite", json::array({{{"id", 0}, {"name", "n"}, {"content", "c"}}})), kBusy);
  // The call reports the busy store, yet it must not leave the program open: NeedUnlock is true
  // after the rollback.
  EXPECT_EQ(p.Err("Lock"), kBusy);
  // Must come before the reads below, since Setting opens a connection of its own and would wait
  // for this lock.
  ASSERT_TRUE(other->Exec("ROLLBACK"));
  EXPECT_EQ(p.Ok("NeedUnlock"), true);
  EXPECT_EQ(p.Ok("PingDB"), nullptr);
  EXPECT_EQ(Setting(box, "masterPassword"), sealedMaster) << "nothing was written back";
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest
