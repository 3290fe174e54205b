// What a start maps: the executable links neither the window toolkit nor the MongoDB client, a
// headless process maps neither until a MongoDB profile is first used, and a native start without
// a usable window module falls back to the browser and says why.
#include "api/desktop.h"
#include "api/fake_programs.h"
#include "api/harness.h"
#include "fixtures/mongo_wire.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

// Libraries that only the native window (the toolkit) or a MongoDB profile (the client, whose
// start-up loads the SASL plugins) may bring in.
const std::vector<std::string> kToolkit{"libgtk-3", "libwebkit2gtk", "libgstreamer", "libayatana-appindicator"};
const std::vector<std::string> kMongoClient{"libmongoc", "/sasl2/"};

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

TEST(Startup, HeadlessMapsNoToolkitAndTheMongoClientOnFirstUse) {
  // Every role (the second start, the askpass helper, --version) starts from this one executable.
  std::string linked = Ldd(PELLMOR_BINARY);
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  EXPECT_EQ(FirstOf(linked, kToolkit), "") << linked;
  EXPECT_EQ(FirstOf(linked, {"libmongoc"}), "") << linked;

  Sandbox box;
  Process p(box);
  std::string maps = Maps(p.Pid());
  EXPECT_EQ(FirstOf(maps, kToolkit), "");
  EXPECT_EQ(FirstOf(maps, kMongoClient), "");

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
  EXPECT_EQ(p.Quit(), 0);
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
