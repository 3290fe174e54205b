// Remote sessions over the bridge of the running binary: reachability probes of the stored hosts,
// and opening hosts in the terminal program and the remote-desktop client. Those clients are
// small scripts of the test that record what they were given (the real programs need a desktop).
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>

#include "api/fake_programs.h"
#include "api/harness.h"
#include "platform/machine.h"
#include "remote/rdp_profile.h"
#include "remote/session.h"
#include "remote/xshell_launch.h"
#include "unit/remote/loopback.h"

namespace apitest {
namespace {

using remote::testing::LoopbackPort;

// Builds a new connection the way the page would send it; id 0 asks for a new record, and each
// caller gets the real id back from SaveConnection. Tests lean on these values: "window" with 1600
// by 900 comes back as /w:1600 and /h:900, and "s3cret" is the text looked for in sealed files and
// on standard input. A test that needs other values overwrites the keys before saving.
json record(const std::string& name, const std::string& type, const std::string& host, int port) {
  return json{{"id", 0},
              {"name", name},
              {"type", type},
              {"host", host},
              {"port", port},
              {"username", "root"},
              {"password", "s3cret"},
              {"groupName", "默认"},
              {"rdpMode", "window"},
              {"rdpWidth", 1600},
              {"rdpHeight", 900},
              {"rdpClipboard", true}};
}

TEST(RemoteReachability, AllRecordsProbedAndAnnounced) {
  Sandbox box;
  Process p(box);
  EventStream events(p);
  // With nothing stored the answer is an empty array, not null and not an error.
  EXPECT_EQ(p.Ok("CheckAllOnline"), json::array());

  // Both ports live on loopback and are held for the whole test, so the outcome does not depend on
  // the network.
  LoopbackPort open(LoopbackPort::Kind::Listening), refusing(LoopbackPort::Kind::Refusing);
  std::map<int64_t, bool> expectOnline;
  for (int i = 0; i < 30; ++i) {
    // Every fourth record is up (0, 4, ... 28, eight in all) and every fifth is rdp, so both types
    // appear in both states: 0 and 20 are rdp and up, 5 is rdp and down, 4 is ssh and up, 1 is ssh
    // and down.
    bool up = i % 4 == 0;
    int64_t id = p.Ok("SaveConnection", {record("h" + std::to_string(i), i % 5 == 0 ? "rdp" : "ssh", "127.0.0.1",
                                                up ? open.Port() : refusing.Port())});
    expectOnline[id] = up;
  }

  json results = p.Ok("CheckAllOnline");
  ASSERT_EQ(results.size(), 30u);
  std::set<int64_t> seen;
  for (const auto& r : results) {
    int64_t id = r["id"];
    seen.insert(id);
    // Must come before the lookups below: operator[] on the map would quietly add an unknown id as
    // offline.
    ASSERT_TRUE(expectOnline.count(id)) << r.dump();
    EXPECT_EQ(r["online"], expectOnline[id]) << r.dump();
    // An offline host reports the fixed value 900, however quickly the refusal came. The latency
    // of an online host varies from run to run and is not checked.
    if (!expectOnline[id]) {
      EXPECT_EQ(r["latencyMs"], 900) << r.dump();
    }
    EXPECT_EQ(r["message"].get<std::string>().empty(), false);
  }
  // Thirty results with thirty distinct ids: no record is reported twice and none is left out.
  EXPECT_EQ(seen.size(), 30u);

  // Events are gathered into a set because the probes may finish in any order; only the ids have
  // to match the returned results.
  std::set<int64_t> announced;
  for (int i = 0; i < 30; ++i) {
    auto ev = events.Next("remote:ping-one");
    ASSERT_TRUE(ev) << "event " << i;
    ASSERT_EQ(ev->size(), 1u);
    announced.insert((*ev)[0]["id"].get<int64_t>());
  }
  EXPECT_EQ(announced, seen);
  // One event for each record and no more: a 31st would have to show up within this second.
  EXPECT_FALSE(events.Next("remote:ping-one", std::chrono::seconds(1)));

  // The set is ordered, so this is the lowest id. The single probe must agree with what the full
  // run expected of the same record.
  int64_t first = *seen.begin();
  json one = p.Ok("CheckOnline", {first});
  EXPECT_EQ(one["id"], first);
  EXPECT_EQ(one["online"], expectOnline[first]);
  EXPECT_EQ(p.Err("CheckOnline", {987654}), "连接不存在");
}

// A recorder: its arguments (one a line), environment and standard input go into <out>/<name>.*;
// ".done" last. The name may use shell variables of the script.
std::string recorder(const fs::path& out, const std::string& name) {
  // The opening quote is part of base and each use below adds a suffix and the closing quote,
  // giving for example "/box/out/rdp.args" in the script. Double quotes are needed so that $n in a
  // name expands. cat returns only when the program closes the pipe, so ".done" means that the
  // other three files are complete.
  std::string base = "\"" + (out / name).string();
  return "printf '%s\\n' \"$@\" > " + base + ".args\"\nenv > " + base + ".env\"\ncat > " + base + ".stdin\"\ntouch " +
         base + ".done\"\n";
}

// A recorder for a program started more than once: each start records as <name>0, <name>1, ...
std::string numberedRecorder(const fs::path& out, const std::string& name) {
  // Takes the first number that has no ".done" yet: with rdp0.done present the next start records
  // as rdp1. A start still running has no ".done", so the caller has to wait for one start to
  // finish before it causes the next.
  return "n=0\nwhile [ -e \"" + (out / (name + "$n.done")).string() + "\" ]; do n=$((n + 1)); done\n" +
         recorder(out, name + "$n");
}

// The environment of the binary and the programs it starts: home, Wine prefix and search path
// inside the sandbox, no session bus (so no Secret Service) unless a test asks for one.
class SessionDesktop {
 public:
  // Changes the environment of the test process itself, which the started binary then inherits, so
  // it is built before the Process. It keeps a reference to the sandbox, which therefore has to
  // outlive it.
  explicit SessionDesktop(const Sandbox& box) : box_(box) {
    // Saved before anything is changed; the new PATH below is also built from the saved one, so
    // the fakes in Bin() are found first and the usual shell tools still work.
    saved_ = {{"HOME", get("HOME")},
              {"PATH", get("PATH")},
              {"WINEPREFIX", get("WINEPREFIX")},
              {"DBUS_SESSION_BUS_ADDRESS", get("DBUS_SESSION_BUS_ADDRESS")},
              {"XDG_CONFIG_HOME", get("XDG_CONFIG_HOME")},
              {"XDG_DATA_HOME", get("XDG_DATA_HOME")}};
    fs::create_directories(Bin());
    fs::create_directories(Out());
    ::setenv("HOME", (box.Dir() / "home").c_str(), 1);
    ::setenv("WINEPREFIX", (box.Dir() / "wine").c_str(), 1);
    ::setenv("PATH", (Bin().string() + ":" + saved_["PATH"]).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }
  ~SessionDesktop() {
    // get() returns an empty text both for an unset variable and for one set to nothing, so either
    // comes back as unset.
    for (auto& [k, v] : saved_) v.empty() ? ::unsetenv(k.c_str()) : ::setenv(k.c_str(), v.c_str(), 1);
  }
  fs::path Bin() const { return box_.Dir() / "bin"; }
  fs::path Out() const { return box_.Dir() / "out"; }
  // Looks the folder up on each call, because the binary creates it and the test knows only the
  // start of its name. Until it exists the result is an empty path, so call this after a Connect
  // or an export has written a file.
  fs::path Sessions() const {
    for (auto& e : fs::directory_iterator(box_.CacheDir()))
      if (e.path().filename().string().rfind("sessions-", 0) == 0) return e.path();
    return {};
  }

 private:
  static std::string get(const char* k) {
    const char* v = std::getenv(k);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return v ? v : "";
  }
  const Sandbox& box_;
  std::map<std::string, std::string> saved_;
};

// SaveSettings is given the whole object, so the current settings are read first and only the
// named keys replaced; the others go back as they were.
void setSettings(Process& p, const json& changes) {
  json s = p.Ok("GetSettings");
  for (auto& [k, v] : changes.items()) s[k] = v;
  p.Ok("SaveSettings", {s});
}

TEST(RemoteConnect, TerminalHostsThroughTheConfiguredProgram) {
  Sandbox box;
  SessionDesktop desk(box);
  Process p(box);
  // The Wine prefix points into the empty sandbox, so an Xshell installed on the machine running
  // the tests is not found.
  EXPECT_EQ(p.Ok("DetectXshell"), json::array());

  // The name carries quotes, blanks, a semicolon and a command substitution, and the user name
  // looks like a command-line option. The quotes become "_" in the file name while the rest stays,
  // giving web; $(touch pwned) _01_-<id>.xsh.
  json ssh = record("web; $(touch pwned) \"01\"", "ssh", "10.0.0.5", 0);
  ssh["username"] = "-oProxyCommand=x";
  int64_t id = p.Ok("SaveConnection", {ssh});
  EXPECT_EQ(p.Err("Connect", {id}), "未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）");
  // The session file stays written.
  fs::path session = desk.Sessions() / ("web; $(touch pwned) _01_-" + std::to_string(id) + ".xsh");
  ASSERT_TRUE(fs::exists(session));
  // The file holds the login, so only its owner may read and write it (0600); the mask leaves just
  // the permission bits to compare.
  EXPECT_EQ(fs::status(session).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  setSettings(p, {{"xshellPath", (box.Dir() / "missing.exe").string()}});
  // The configured path is checked when connecting, and the error names it so that the user can
  // see which setting is wrong.
  EXPECT_EQ(p.Err("Connect", {id}), "找不到 Xshell: " + (box.Dir() / "missing.exe").string());

  fs::path term = box.Dir() / "term";
  writeScript(term, recorder(desk.Out(), "term"));
  setSettings(p, {{"xshellPath", term.string()}});
  // The record was saved with port 0; for ssh this becomes the default 22.
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动 Xshell（SSH）: -oProxyCommand=x@10.0.0.5:22");
  ASSERT_TRUE(waitFor(desk.Out() / "term.done"));
  // The recorder writes one argument a line, so a single line equal to the path shows that blanks
  // and quotes in the name did not split it.
  EXPECT_EQ(lines(slurp(desk.Out() / "term.args")), std::vector<std::string>{session.string()});
  // Had a shell expanded the name in this folder, its touch would have left this file behind.
  EXPECT_FALSE(fs::exists(box.Dir() / "pwned"));
  // The odd user name goes into the file unchanged, as data on its own line.
  EXPECT_NE(slurp(session).find("\nUserName=-oProxyCommand=x\n"), std::string::npos);

  // A serial record needs no host and its port stays 0, hence "root@:0" in the message; the file
  // names COM1 as the host instead.
  json serial = record("console", "serial", "", 0);
  int64_t sid = p.Ok("SaveConnection", {serial});
  EXPECT_EQ(p.Ok("Connect", {sid}), "已启动 Xshell（SERIAL）: root@:0");
  fs::path console = desk.Sessions() / ("console-" + std::to_string(sid) + ".xsh");
  // Exporting uses the same file name as connecting, so both lead to one file for each record.
  EXPECT_EQ(p.Ok("ExportSessionFile", {sid}), console.string());
  EXPECT_NE(slurp(console).find("\nHost=COM1\n"), std::string::npos);
  EXPECT_EQ(p.Err("Connect", {4242}), "连接不存在");
}

// The folder "sessions" beside the executable may be the user's own: only files of the shape this
// program writes go, at start and whenever session files are written.
TEST(RemoteConnect, SessionsFolderBesideTheExecutableKeepsEverythingButGeneratedFiles) {
  Sandbox box;
  SessionDesktop desk(box);
  const fs::path beside = box.Dir() / "sessions";
  // Fills the folder with the user's own files and two truly generated ones, db.xsh and desk.rdp.
  // It runs twice, so it must cope with leftovers: copies overwrite, and the link is removed first
  // because create_symlink fails on an existing name.
  auto plant = [&](const fs::path& xsh, const fs::path& rdp) {
    fs::create_directories(beside / "work");
    std::ofstream(beside / "work" / "notes.txt") << "mine";
    fs::copy_file(xsh, beside / "work" / "db.xsh", fs::copy_options::overwrite_existing);
    std::ofstream(beside / "notes.txt") << "mine";
    std::ofstream(beside / "own.rdp") << "full address:s:10.0.0.9\nusername:s:me\n";
    std::ofstream(beside / "own.xsh") << "[CONNECTION]\nHost=10.0.0.9\n";
    fs::copy_file(xsh, beside / "db.xsh", fs::copy_options::overwrite_existing);
    fs::copy_file(rdp, beside / "desk.rdp", fs::copy_options::overwrite_existing);
    fs::remove(beside / "link.xsh");
    fs::create_symlink(xsh, beside / "link.xsh");
  };
  // db.xsh and desk.rdp are missing here because they are the two that must go. own.rdp and
  // own.xsh have the same extensions but not the generated content, and link.xsh stays although it
  // points to a generated file.
  const std::set<std::string> kept{"work", "notes.txt", "own.rdp", "own.xsh", "link.xsh"};
  auto names = [&] {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(beside)) out.insert(e.path().filename().string());
    return out;
  };
  const fs::path samples = box.Dir() / "samples";
  fs::create_directories(samples);
  {
    Process p(box);
    // Type serial spares the record a host; its export is still an .xsh file, which is all the
    // test needs from it.
    int64_t ssh = p.Ok("SaveConnection", {record("db", "serial", "", 0)});
    int64_t rdp = p.Ok("SaveConnection", {record("desk", "rdp", "10.0.0.7", 0)});
    // The samples come from the binary itself, so they keep the right shape when the written
    // format changes. They are kept outside the folder under test so that clearing it cannot
    // remove them.
    fs::copy_file(p.Ok("ExportSessionFile", {ssh}).get<std::string>(), samples / "db.xsh");
    fs::copy_file(p.Ok("ExportSessionFile", {rdp}).get<std::string>(), samples / "desk.rdp");
    plant(samples / "db.xsh", samples / "desk.rdp");
    // Any export will do to set off the clearing. It has to be finished when the call returns, as
    // the names are compared at once.
    p.Ok("ExportSessionFile", {ssh});
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(slurp(beside / "work" / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(beside / "work" / "db.xsh")) << "sub-folders are never entered";
    EXPECT_TRUE(fs::exists(samples / "db.xsh")) << "a link's target stays";
    // Planted again after the last write, so that the next start finds something to clear.
    plant(samples / "db.xsh", samples / "desk.rdp");
    EXPECT_EQ(p.Quit(), 0);
  }
  // The start clears the folder in its own time.
  Process p(box);
  // Waits up to 20 seconds (1000 times 20 ms) and stops as soon as the names match; the check
  // below then reports the difference if they never do.
  for (int i = 0; i < 1000 && names() != kept; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(slurp(beside / "notes.txt"), "mine");
}

TEST(RemoteConnect, SessionTypeAssociationOpensTheFileOnlyForItsOwnType) {
  Sandbox box;
  SessionDesktop desk(box);
  writeScript(desk.Bin() / "xdg-open", recorder(desk.Out(), "open"));
  fs::path share = box.DataHome();
  fs::create_directories(share / "mime");
  fs::create_directories(share / "applications");
  // Both types have a program here, so the glob file alone decides which type *.xsh belongs to and
  // whether it may be opened.
  std::ofstream(share / "applications" / "mimeinfo.cache")
      << "[MIME Cache]\ntext/plain=editor.desktop;\napplication/x-wine-extension-xsh=wine-extension-xsh.desktop;\n";
  // A generic type never counts: the file would end up in an editor.
  std::ofstream(share / "mime" / "globs2") << "50:text/plain:*.xsh\n";
  Process p(box);
  int64_t id = p.Ok("SaveConnection", {record("web", "ssh", "10.0.0.5", 0)});
  EXPECT_EQ(p.Err("Connect", {id}), "未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）");
  EXPECT_FALSE(fs::exists(desk.Out() / "open.done"));

  // Rewritten while the binary is running: the next Connect already follows it, so the association
  // is looked up at connect time and not kept from the start.
  std::ofstream(share / "mime" / "globs2") << "50:application/x-wine-extension-xsh:*.xsh\n";
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动 Xshell（SSH）: root@10.0.0.5:22");
  ASSERT_TRUE(waitFor(desk.Out() / "open.done"));
  EXPECT_EQ(lines(slurp(desk.Out() / "open.args")),
            std::vector<std::string>{(desk.Sessions() / ("web-" + std::to_string(id) + ".xsh")).string()});
}

TEST(RemoteConnect, FoundWindowsProgramRunsThroughWine) {
  Sandbox box;
  SessionDesktop desk(box);
  // SessionDesktop sets WINEPREFIX to <box>/wine, so this is where a real installation in that
  // prefix would lie.
  fs::path exe = box.Dir() / "wine" / "drive_c" / "Program Files" / "NetSarang" / "Xshell 7" / "Xshell.exe";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "MZ";
  writeScript(desk.Bin() / "wine", recorder(desk.Out(), "wine"));
  Process p(box);
  // No xshellPath is configured in this test; the Connect below uses the detected program by
  // itself.
  EXPECT_EQ(p.Ok("DetectXshell"), json::array({exe.string()}));

  int64_t id = p.Ok("SaveConnection", {record("db", "sftp", "db.internal", 2222)});
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动 Xshell（SFTP）: root@db.internal:2222");
  ASSERT_TRUE(waitFor(desk.Out() / "wine.done"));
  // Wine maps drive Z: to the root of the file system, so /box/a.xsh is passed as Z:\box\a.xsh.
  // The program path stays in Unix form since wine itself opens it.
  std::string winPath = "Z:" + (desk.Sessions() / ("db-" + std::to_string(id) + ".xsh")).string();
  std::replace(winPath.begin(), winPath.end(), '/', '\\');
  EXPECT_EQ(lines(slurp(desk.Out() / "wine.args")), (std::vector<std::string>{exe.string(), winPath}));

  // The program decrypts with the user SID of its Wine prefix (Wine's default while user.reg names
  // none), so that is what the saved password is sealed for.
  auto opens = [&](const std::string& sid) {
    std::string content = slurp(desk.Sessions() / ("db-" + std::to_string(id) + ".xsh"));
    // "\nPassword=" is 10 characters long, so the value starts at at + 10, and the search for its
    // end starts at at + 1 to skip the line break just matched. In "A\nPassword=XY\n" at is 1 and
    // the end is 13, which leaves 13 - 1 - 10 = 2 characters.
    auto at = content.find("\nPassword=");
    std::string field = content.substr(at + 10, content.find('\n', at + 1) - at - 10);
    auto key = remote::deriveKey("", sid);
    // When no key could be derived, the empty key itself is handed on as the failed result. A key
    // made for another SID fails as well, so opens() answers false in both cases.
    auto plain = key ? remote::decryptRC4WithChecksum(*key, field) : key;
    return plain && *plain == "s3cret";
  };
  EXPECT_TRUE(opens(remote::kDefaultWineSID));
  // The SID of the user running the binary must not open it, since the program under Wine does not
  // see that one.
  EXPECT_FALSE(opens(platform::CurrentUserSID()));
  std::ofstream(box.Dir() / "wine" / "user.reg")
      << "WINE REGISTRY Version 2\n[Software\\\\Wine\\\\S-1-5-21-11-22-33-1001] 1700000000\n";
  // user.reg appeared while the binary was running. The export writes the same file anew, now
  // sealed for the SID named there.
  EXPECT_EQ(p.Ok("ExportSessionFile", {id}), (desk.Sessions() / ("db-" + std::to_string(id) + ".xsh")).string());
  EXPECT_TRUE(opens("S-1-5-21-11-22-33-1001"));
}

TEST(RemoteConnect, RemoteDesktopGetsThePasswordOnStandardInputOnly) {
  Sandbox box;
  SessionDesktop desk(box);
  // A client that records each start in a numbered set of files.
  writeScript(desk.Bin() / "xfreerdp", numberedRecorder(desk.Out(), "rdp"));
  Process p(box);
  json rec = record("desk 1", "rdp", "127.0.0.1", 3390);
  // Blanks, a quote and shell characters have to arrive unchanged, which the comparison of
  // standard input shows.
  rec["password"] = "pa ss\"; $(x)";
  int64_t id = p.Ok("SaveConnection", {rec});

  setSettings(p, {{"rdpLaunchMode", "file"}});
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动系统远程桌面（RDP/window）: 127.0.0.1");
  ASSERT_TRUE(waitFor(desk.Out() / "rdp0.done"));
  fs::path rdpFile = desk.Sessions() / ("desk 1-" + std::to_string(id) + ".rdp");
  // File mode passes the written file first and no /w or /h. /from-stdin:force is there because
  // the record has a password; records with an empty one get no such option.
  EXPECT_EQ(lines(slurp(desk.Out() / "rdp0.args")),
            (std::vector<std::string>{rdpFile.string(), "+clipboard", "/sound", "/u:root", "/from-stdin:force"}));
  // The password is followed by one line break, which ends the line that the client reads.
  EXPECT_EQ(slurp(desk.Out() / "rdp0.stdin"), "pa ss\"; $(x)\n");
  // Other users may see a process's arguments and its files may be copied, so the password is
  // looked for in the environment and the .rdp file too.
  EXPECT_EQ(slurp(desk.Out() / "rdp0.env").find("pa ss"), std::string::npos);
  EXPECT_EQ(slurp(rdpFile).find("pa ss"), std::string::npos);
  // The port is written because it is not the default; with 3389 the address stands alone, as
  // TwoRecordsNeverShareAFile expects.
  EXPECT_NE(slurp(rdpFile).find("\nfull address:s:127.0.0.1:3390\n"), std::string::npos);

  // Without a window of the client to bring forward (no window system here), a second connect
  // starts a new client; legacy mode passes the direct arguments and edits the default profile.
  setSettings(p, {{"rdpLaunchMode", "legacy"}});
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动系统远程桌面（RDP/window）: 127.0.0.1");
  ASSERT_TRUE(waitFor(desk.Out() / "rdp1.done"));
  EXPECT_EQ(lines(slurp(desk.Out() / "rdp1.args")),
            (std::vector<std::string>{"/v:127.0.0.1:3390", "/w:1600", "/h:900", "+clipboard", "/sound", "/u:root",
                                      "/from-stdin:force"}));
  EXPECT_EQ(slurp(desk.Out() / "rdp1.stdin"), "pa ss\"; $(x)\n");
  std::string profile = slurp(box.Dir() / "home" / "Documents" / "Default.rdp");
  // FF FE is the byte order mark of UTF-16 in little-endian order, the encoding of the default
  // profile.
  EXPECT_EQ(profile.substr(0, 2), "\xFF\xFE");
}

// Two unnamed records of one group in file mode: each client reads its own record's file, and
// the password it is given belongs to the host in that file.
TEST(RemoteConnect, TwoRecordsNeverShareAFile) {
  Sandbox box;
  SessionDesktop desk(box);
  // Each start takes the next number (mkdir is atomic) and waits until both clients run, as a
  // slow client would, before it reads its file.
  const std::string out = desk.Out().string();
  // The first client waits up to 20 seconds (1000 times 0.02) for rdp1.lock and only then copies
  // its file. If both records were written to one path, the second write would have replaced the
  // first by then and both copies would show one host. numberedRecorder would not do here, as the
  // two starts overlap.
  writeScript(desk.Bin() / "xfreerdp", "n=0\nwhile ! mkdir \"" + out +
                                           "/rdp$n.lock\" 2>/dev/null; do n=$((n + 1)); done\n" +
                                           "i=0\nwhile [ $i -lt 1000 ] && [ ! -d \"" + out +
                                           "/rdp1.lock\" ]; do sleep 0.02; i=$((i + 1)); done\ncp \"$1\" \"" + out +
                                           "/rdp$n.file\"\n" + recorder(desk.Out(), "rdp$n"));
  Process p(box);
  // No name, the same group, type and port: only host, password and id tell the two records apart.
  json alice = record("", "rdp", "127.0.0.2", 3389), bob = record("", "rdp", "127.0.0.3", 3389);
  alice["password"] = "alice-pw";
  alice["groupName"] = bob["groupName"] = "pair";
  bob["password"] = "bob-pw";
  p.Ok("SaveConnection", {alice});
  p.Ok("SaveConnection", {bob});
  setSettings(p, {{"rdpLaunchMode", "file"}});
  EXPECT_EQ(p.Ok("ConnectGroup", {"pair", false}), "已打开 2 个远程");
  ASSERT_TRUE(waitFor(desk.Out() / "rdp0.done"));
  ASSERT_TRUE(waitFor(desk.Out() / "rdp1.done"));
  std::set<std::string> files;
  for (const char* n : {"rdp0", "rdp1"}) {
    std::string base = (desk.Out() / n).string();
    files.insert(lines(slurp(base + ".args")).front());
    std::string file = slurp(base + ".file"), password = slurp(base + ".stdin");
    bool aliceHost = file.find("\nfull address:s:127.0.0.2\n") != std::string::npos;
    bool bobHost = file.find("\nfull address:s:127.0.0.3\n") != std::string::npos;
    // Either client may have become number 0, so the host in the copied file decides which
    // password is expected. Exactly one host must be present, or the choice below would mean
    // nothing.
    ASSERT_NE(aliceHost, bobHost) << file;
    EXPECT_EQ(password, aliceHost ? "alice-pw\n" : "bob-pw\n");
  }
  EXPECT_EQ(files.size(), 2u);
}

// The client reads no default profile, so every resource choice of the record travels as its own
// option in both launch modes; the profile is still written for the tools that read it.
TEST(RemoteConnect, RemoteDesktopGetsEveryResourceChoiceAsAnOption) {
  Sandbox box;
  SessionDesktop desk(box);
  writeScript(desk.Bin() / "xfreerdp", numberedRecorder(desk.Out(), "rdp"));
  Process p(box);
  json all = record("all", "rdp", "10.0.0.7", 0);
  all.update({{"password", ""},
              {"rdpMode", "fullscreen"},
              {"rdpDrives", true},
              {"rdpPrinters", true},
              {"rdpSmartCards", true},
              {"rdpAudio", 1},
              {"rdpMic", true}});
  json none = record("none", "rdp", "10.0.0.8", 0);
  none.update({{"password", ""}, {"rdpMode", "fullscreen"}, {"rdpClipboard", false}, {"rdpAudio", 2}});
  // A choice that is off is simply left out, except for the clipboard, which is refused with
  // -clipboard. With the password empty, /from-stdin:force is absent from both lists.
  const std::vector<std::string> allArgs{"+clipboard",    "/drives",     "/printer", "/smartcard",
                                         "/audio-mode:1", "/microphone", "/u:root"};
  const std::vector<std::string> noneArgs{"-clipboard", "/audio-mode:2", "/u:root"};
  const int64_t allID = p.Ok("SaveConnection", {all}), noneID = p.Ok("SaveConnection", {none});
  // The first argument: the written file in file mode, the address otherwise.
  struct Case {
    int64_t id;
    const char* mode;
    std::string first;
    // A reference, so allArgs and noneArgs must outlive the cases.
    const std::vector<std::string>& options;
  };
  const std::string allFile = "all-" + std::to_string(allID) + ".rdp";
  const std::string noneFile = "none-" + std::to_string(noneID) + ".rdp";
  const Case cases[] = {{allID, "file", allFile, allArgs},
                        {allID, "legacy", "/v:10.0.0.7", allArgs},
                        {noneID, "file", noneFile, noneArgs},
                        {noneID, "legacy", "/v:10.0.0.8", noneArgs}};
  // Follows the numbers that numberedRecorder hands out; waiting for each ".done" keeps the two in
  // step.
  int n = 0;
  for (const Case& c : cases) {
    setSettings(p, {{"rdpLaunchMode", c.mode}});
    p.Ok("Connect", {c.id});
    const fs::path done = desk.Out() / ("rdp" + std::to_string(n) + ".done");
    ASSERT_TRUE(waitFor(done)) << c.mode;
    const bool file = std::string(c.mode) == "file";
    // In file mode first is a bare file name, completed only here because the sessions folder is
    // sure to exist after the Connect.
    std::vector<std::string> want{file ? (desk.Sessions() / c.first).string() : c.first};
    // Full screen is an argument of legacy mode only; in file mode no such option is passed.
    if (!file) want.push_back("/f");
    want.insert(want.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(lines(slurp(desk.Out() / ("rdp" + std::to_string(n++) + ".args"))), want) << c.mode;
  }
  // The record "none" connected last, so the profile must hold its choices and not those of "all".
  const std::string profile = remote::decodeRdpBytes(slurp(box.Dir() / "home" / "Documents" / "Default.rdp"));
  for (const char* line : {"redirectclipboard:i:0", "redirectprinters:i:0", "audiomode:i:2"})
    EXPECT_NE(profile.find(line), std::string::npos) << line << "\n" << profile;
}

TEST(RemoteConnect, CredentialGoesToTheSecretServiceThroughStandardInput) {
  Sandbox box;
  SessionDesktop desk(box);
  writeScript(desk.Bin() / "xfreerdp", recorder(desk.Out(), "rdp"));
  // Stands in for the Secret Service tool: no Secret Service can run without a desktop session.
  writeScript(desk.Bin() / "secret-tool",
              "if [ \"$1\" = clear ]; then exit 0; fi\n"
              "if [ -e '" +
                  (box.Dir() / "refuse").string() + "' ]; then echo 'access denied' >&2; exit 1; fi\n" +
                  recorder(desk.Out(), "secret"));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  // Started after the bus address is set, because the binary takes its environment at start.
  Process p(box);
  // A host that begins with a dash would be read as an option if it were passed carelessly.
  json rec = record("w", "rdp", "-host", 0);
  int64_t id = p.Ok("SaveConnection", {rec});
  setSettings(p, {{"rdpLaunchMode", "file"}});
  EXPECT_EQ(p.Ok("Connect", {id}), "已启动系统远程桌面（RDP/window）: -host");
  ASSERT_TRUE(waitFor(desk.Out() / "secret.done"));
  // Everything after "--" is taken as plain words, in pairs of attribute and value. The password
  // is not among the arguments.
  EXPECT_EQ(
      lines(slurp(desk.Out() / "secret.args")),
      (std::vector<std::string>{"store", "--label=TERMSRV/-host", "--", "target", "TERMSRV/-host", "user", "root"}));
  // No line break follows here, unlike the client's input: it would become part of the stored
  // secret.
  EXPECT_EQ(slurp(desk.Out() / "secret.stdin"), "s3cret");

  // The fake tool looks for this file at each start, so the running binary meets a refusal from
  // now on. Its error text must reach the caller, and Connect fails.
  std::ofstream(box.Dir() / "refuse") << "";
  EXPECT_EQ(p.Err("Connect", {id}), "写入凭据失败: access denied ()");
}

}  // namespace
}  // namespace apitest
