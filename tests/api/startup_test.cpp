// What a start maps: the executable links neither the window toolkit, the X11 client, libfmt nor a
// database client other than SQLite's, a headless process maps the MongoDB client only when a
// MongoDB profile is first used, the SQL clients only on the first MySQL/PostgreSQL/SQL Server call
// and the Redis client on the first Redis call, a missing client module fails those calls alone, the
// icon codec is mapped with the first picture and without it only icons are lost, a missing X11
// module is as no display, and a native start without a usable window module falls back to the
// browser and says why.
#include "api/db_profiles.h"
#include "api/desktop.h"
#include "api/fake_programs.h"
#include "api/harness.h"
#include "fixtures/mongo_wire.h"
#include "launcher/icon_image.h"
#include "platform/files.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

// Libraries that only the native window (the toolkit) or a MongoDB profile (the client, whose
// start-up loads the SASL plugins) may bring in.
const std::vector<std::string> kToolkit{"libgtk-3", "libwebkit2gtk", "libgstreamer", "libayatana-appindicator"};
const std::vector<std::string> kMongoClient{"libmongoc", "/sasl2/"};
// The SQL clients' module and the libraries it pulls in (TLS, Kerberos and LDAP among them).
const std::vector<std::string> kSqlClients{"pellmor-sql.so", "libpq.so",  "libsybdb",   "libmariadb",
                                           "libodbc.so",     "libgnutls", "libkrb5.so", "libldap"};

// The Redis client's module and its library.
const std::vector<std::string> kRedisClient{"pellmor-redis.so", "libhiredis"};

// The icon pictures' codec and its libraries, which only icon work maps.
const std::vector<std::string> kIconCodec{"pellmor-icons.so", "libpng16", "libgif"};

// The X11 client's module and its libraries, which only a process that speaks to a display maps.
const std::vector<std::string> kX11Client{"pellmor-x11.so", "libX11.so", "libxcb.so", "libXext.so", "libXrandr.so"};

std::string Maps(pid_t pid) { return slurp("/proc/" + std::to_string(pid) + "/maps"); }

std::string Ldd(const fs::path& exe) {
  std::string out;
  if (FILE* f = ::popen(("ldd '" + exe.string() + "'").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

// The first of the names that the text mentions; empty when none.
std::string FirstOf(const std::string& text, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (text.find(n) != std::string::npos) return n;
  return "";
}

TEST(Startup, HeadlessMapsNoToolkitAndNoDatabaseClientBeforeItsFirstUse) {
  // Every role (the second start, the askpass helper, --version) starts from this one executable.
  std::string linked = Ldd(PELLMOR_BINARY);
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  EXPECT_EQ(FirstOf(linked, kToolkit), "") << linked;
  EXPECT_EQ(FirstOf(linked, {"libmongoc"}), "") << linked;
  EXPECT_EQ(FirstOf(linked, kSqlClients), "") << linked;
  EXPECT_EQ(FirstOf(linked, kX11Client), "") << linked;
  EXPECT_EQ(FirstOf(linked, kRedisClient), "") << linked;
  EXPECT_EQ(FirstOf(linked, kIconCodec), "") << linked;
  // The mRemoteNG import's XML reader (tests/api/host_import_test.cpp).
  EXPECT_EQ(FirstOf(linked, {"pellmor-xml.so", "libexpat"}), "") << linked;
  // Formatting is compiled in from fmt's headers.
  EXPECT_EQ(FirstOf(linked, {"libfmt"}), "") << linked;

  Sandbox box;
  Process p(box);
  std::string maps = Maps(p.Pid());
  EXPECT_EQ(FirstOf(maps, kToolkit), "");
  EXPECT_EQ(FirstOf(maps, kMongoClient), "");
  EXPECT_EQ(FirstOf(maps, kSqlClients), "");
  EXPECT_EQ(FirstOf(maps, kX11Client), "");
  EXPECT_EQ(FirstOf(maps, kRedisClient), "");
  EXPECT_EQ(FirstOf(maps, kIconCodec), "");
  EXPECT_EQ(FirstOf(maps, {"pellmor-xml.so", "libexpat"}), "");

  // The first MongoDB operation opens the client module beside the executable.
  fixture::MongoWire server;
  server.Add("shop", "users", {R"({"_id": 1})"});
  json profile{
      {"id", 0},        {"name", "docs"}, {"engine", "mongodb"}, {"host", "127.0.0.1"}, {"port", server.Port()},
      {"username", ""}, {"password", ""}, {"dbName", "shop"},    {"serverVersion", ""}, {"groupName", ""},
      {"remark", ""},   {"updatedAt", ""}};
  int64_t id = p.Ok("SaveDatabase", {profile});
  EXPECT_EQ(p.Ok("QueryDatabase", {id, "users"})["rows"][0][0], R"({ "_id" : 1 })");
  EXPECT_EQ(FirstOf(Maps(p.Pid()), {"libmongoc"}), "libmongoc");
  EXPECT_EQ(FirstOf(Maps(p.Pid()), kToolkit), "");
  // The MongoDB client's SASL plugins may bring Kerberos of their own: only the SQL module is looked for.
  EXPECT_EQ(FirstOf(Maps(p.Pid()), {"pellmor-sql.so"}), "");
  EXPECT_EQ(p.Quit(), 0);
}

// SQLite (the store's own library) needs no module; the first PostgreSQL call opens the SQL
// clients' module beside the executable.
TEST(Startup, TheSqlClientsLoadOnTheFirstSqlCall) {
  const std::string port = platform::EnvValue("PELLMOR_TEST_POSTGRES_PORT");
  if (port.empty()) GTEST_SKIP() << "PELLMOR_TEST_POSTGRES_PORT is not set (no PostgreSQL server)";
  Sandbox box;
  Process p(box);
  json lite = TestServerProfile("lite", "sqlite3", 0);
  lite["dbName"] = (box.Dir() / "lite.db").string();
  lite["createIfMissing"] = true;
  EXPECT_EQ(p.Ok("ConnectDatabase", {p.Ok("SaveDatabase", {lite})})["ok"], true);
  EXPECT_EQ(FirstOf(Maps(p.Pid()), kSqlClients), "");

  const int64_t pg = p.Ok("SaveDatabase", {TestServerProfile("pg", "postgres", std::stoi(port))});
  EXPECT_EQ(p.Ok("QueryDatabase", {pg, "SELECT 40 + 2"})["rows"], json::parse(R"([["42"]])"));
  const std::string maps = Maps(p.Pid());
  EXPECT_NE(maps.find("pellmor-sql.so"), std::string::npos);
  EXPECT_NE(maps.find("libpq.so"), std::string::npos);
  EXPECT_EQ(p.Quit(), 0);
}

// The first Redis call opens the client module, before it connects: no server is needed.
TEST(Startup, TheRedisClientLoadsOnTheFirstRedisCall) {
  Sandbox box;
  Process p(box);
  const int64_t id = p.Ok("SaveDatabase", {TestServerProfile("cache", "redis", 1)});
  EXPECT_EQ(FirstOf(Maps(p.Pid()), kRedisClient), "");
  json r = p.Ok("ConnectDatabase", {id});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(std::string(r["message"]).find("客户端不可用"), std::string::npos) << r.dump();
  const std::string maps = Maps(p.Pid());
  EXPECT_NE(maps.find("pellmor-redis.so"), std::string::npos);
  EXPECT_NE(maps.find("libhiredis"), std::string::npos);
  EXPECT_EQ(p.Quit(), 0);
}

// Without a usable client module every call to its engines answers why, and the rest of the
// program (the store, SQLite profiles, the other modules' engines) goes on serving. No server is
// needed: the module is asked for first.
TEST(Startup, AMissingOrBrokenClientModuleFailsOnlyItsCalls) {
  struct Module {
    const char* file;
    std::vector<std::pair<const char*, const char*>> engines;  // engine, name in the messages
  };
  const Module modules[] = {
      {"pellmor-sql.so", {{"postgres", "PostgreSQL"}, {"mariadb", "MariaDB"}, {"sqlserver", "SQL Server"}}},
      {"pellmor-redis.so", {{"redis", "Redis"}}},
  };
  struct Case {
    const char* name;
    std::optional<std::string> module;  // the file's bytes; nothing: no file
    const char* why;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "找不到模块 "},
      {"broken", std::string("not a shared object\n"), "无法加载"},
  };
  for (const Module& m : modules) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.file) + " " + c.name);
      Sandbox box;
      fs::remove(box.Dir() / m.file);
      if (c.module) std::ofstream(box.Dir() / m.file) << *c.module;
      Process p(box);
      for (auto [engine, name] : m.engines) {
        const int64_t id = p.Ok("SaveDatabase", {TestServerProfile(engine, engine, 1)});
        for (int attempt = 0; attempt < 2; ++attempt) {
          for (json r : {p.Ok("ConnectDatabase", {id}), p.Ok("QueryDatabase", {id, "SELECT 1"})}) {
            EXPECT_EQ(r["ok"], false) << engine;
            const std::string message = r["message"];
            EXPECT_EQ(message.rfind(std::string(name) + " 客户端不可用：", 0), 0u) << message;
            EXPECT_NE(message.find(m.file), std::string::npos) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
          }
        }
      }
      json lite = TestServerProfile("lite", "sqlite3", 0);
      lite["dbName"] = (box.Dir() / "lite.db").string();
      lite["createIfMissing"] = true;
      EXPECT_EQ(p.Ok("ConnectDatabase", {p.Ok("SaveDatabase", {lite})})["ok"], true);
      p.Ok("IsDBReady");
      EXPECT_EQ(p.Quit(), 0);
    }
  }
}

// A picture added to the launcher takes its own icon through the codec module. Without a usable
// module the item is added without an icon, and the rest goes on.
TEST(Startup, TheIconCodecLoadsOnTheFirstPictureAndItsLackCostsOnlyIcons) {
  launcher::RGBAImage red = launcher::MakeImage(48, 48);
  for (size_t i = 0; i < red.px.size(); i += 4) red.px[i] = 220, red.px[i + 3] = 255;
  const std::string png = launcher::EncodePNG(red);
  ASSERT_FALSE(png.empty());
  struct Case {
    const char* name;
    std::optional<std::string> module;  // the file's bytes; nothing: the module as built, or none
    bool remove;
    bool icon;
  };
  const Case cases[] = {
      {"present", std::nullopt, false, true},
      {"missing", std::nullopt, true, false},
      {"broken", std::string("not a shared object\n"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.remove) fs::remove(box.Dir() / "pellmor-icons.so");
    if (c.module) std::ofstream(box.Dir() / "pellmor-icons.so") << *c.module;
    std::ofstream(box.Dir() / "red.png", std::ios::binary) << png;
    Process p(box);
    EXPECT_EQ(FirstOf(Maps(p.Pid()), kIconCodec), "");
    const int64_t id = p.Ok("AddLauncherPath", {1, (box.Dir() / "red.png").string()}).get<int64_t>();
    std::string icon = "?";
    for (auto& item : p.Ok("ListLauncherItems", {0}))
      if (item["id"] == id) icon = item["iconCache"];
    EXPECT_EQ(icon.rfind("data:image/png;base64,", 0) == 0, c.icon) << icon;
    EXPECT_EQ(Maps(p.Pid()).find("libpng16") != std::string::npos, c.icon);
    p.Ok("IsDBReady");
    EXPECT_EQ(p.Quit(), 0);
  }
}

// The second start raises the first one's window over X11, so it opens the X11 module. Without a
// usable module it says why once on stderr and goes on as without a display: nothing is raised,
// and the first process is signalled all the same.
TEST(Startup, AMissingOrBrokenX11ModuleIsLikeNoDisplay) {
  if (!Desktop::Installed()) GTEST_SKIP() << "Xvfb or openbox is not installed";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready()) << "the X desktop (Xvfb with openbox) did not come up";
  struct Case {
    const char* name;
    std::optional<std::string> module;  // the file's bytes; nothing: no file
    const char* said;                   // on stderr; empty: nothing
  };
  const Case cases[] = {
      {"present", std::nullopt, ""},
      {"missing", std::nullopt, "桌面窗口功能不可用：找不到模块 "},
      {"broken", std::string("not a shared object\n"), "桌面窗口功能不可用：模块 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (*c.said) fs::remove(box.Dir() / "pellmor-x11.so");
    if (c.module) std::ofstream(box.Dir() / "pellmor-x11.so") << *c.module;
    Process first(box);
    const fs::path err = box.Dir() / "second.stderr";
    EXPECT_EQ(RunToEnd(box, {}, err), 0);
    const std::string said = slurp(err);
    if (*c.said) {
      EXPECT_EQ(said.find(c.said), 0u) << said;
      EXPECT_EQ(lines(said).size(), 1u) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    const std::string log = box.DiagLog();
    EXPECT_NE(log.find("another main runs, signalled=true raised=false"), std::string::npos) << log;
    first.Ok("IsDBReady");
    EXPECT_EQ(first.Quit(), 0);
  }
}

// A native start whose module is missing or no shared object at all: the page opens in the
// browser, the log says why, and the toolkit stays out of the process.
TEST(Startup, NativeStartWithoutAUsableModuleFallsBackToTheBrowser) {
  if (!Desktop::Installed()) GTEST_SKIP() << "Xvfb or openbox is not installed";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready()) << "the X desktop (Xvfb with openbox) did not come up";
  struct Case {
    const char* name;
    std::optional<std::string> module;  // the file's bytes; nothing: no file
    const char* logged;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "原生窗口不可用：找不到模块"},
      {"broken", std::string("not a shared object\n"), "原生窗口不可用：模块"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    fs::remove(box.Dir() / "pellmor-native.so");
    if (c.module) std::ofstream(box.Dir() / "pellmor-native.so") << *c.module;
    // A stand-in desktop opener records that the page was handed to the browser.
    fs::path bin = box.Dir() / "bin", opened = box.Dir() / "opened";
    writeScript(bin / "xdg-open", "printf '%s\\n' \"$1\" > '" + opened.string() + "'\n");
    const char* path = std::getenv("PATH");
    Process p(box, {}, "",
              {{"PELLMOR_SHELL", "native"},
               {"DISPLAY", desktop.Name()},
               {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(waitFor(opened)) << "the page was not opened in the browser";
    EXPECT_EQ(fs::path(lines(slurp(opened)).at(0)).parent_path(), box.Dir() / "run");
    EXPECT_EQ(FirstOf(Maps(p.Pid()), kToolkit), "");
    p.Ok("IsDBReady");
    EXPECT_EQ(p.Quit(), 0);
    std::string log = box.DiagLog();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("改用浏览器模式"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace apitest
