// Portable paths, argument splitting and the environment a started program gets.
#include "launcher/launch.h"

#include <gtest/gtest.h>

#include "launcher/portable.h"

namespace {

TEST(PortablePaths, InsideTheProgramFolderStoredRelative) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/kit/tools/a.exe", "tools/a.exe"},
      {" /kit//tools/./x/../a.exe ", "tools/a.exe"},
      {"/kit", "."},
      {"/kit/", "."},
      {"/other/b.exe", "/other/b.exe"},
      {"/kitchen/c", "/kitchen/c"},
      {"/kit/../etc/passwd", "/etc/passwd"},
      {"tools/a.exe", "tools/a.exe"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::RelTo("/kit", c.path), c.want) << c.path;
  EXPECT_EQ(launcher::RelTo("/", "/usr/bin"), "usr/bin");
}

TEST(PortablePaths, RelativePathsResolveAgainstTheCurrentFolder) {
  // Stored under /d/kit, run from /e/kit: the item follows the program.
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", launcher::RelTo("/d/kit", "/d/kit/tools/a.exe")), "/e/kit/tools/a.exe");
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", " ../x/./y "), "/e/x/y");
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", "/abs//p/"), "/abs/p");
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", " "), "");
  EXPECT_EQ(launcher::ResolveBesideExe("."), launcher::ExeDir());
}

TEST(PortablePaths, SuggestedTitles) {
  EXPECT_EQ(launcher::SuggestTitleFromPath("/x/My.App.lnk"), "My.App");
  EXPECT_EQ(launcher::SuggestTitleFromPath("/x/.profile"), ".profile");
  EXPECT_EQ(launcher::SuggestTitleFromPath("/x/Docs/"), "Docs");
  EXPECT_EQ(launcher::SuggestTitleFromPath("/x/run"), "run");
  EXPECT_EQ(launcher::SuggestTitleFromPath(""), "");
}

TEST(SplitArgs, QuotesToggleAndNothingEscapes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"", V{}},
      {"   ", V{}},
      {"-a \"b c\" d", V{"-a", "b c", "d"}},
      {"\"a b\" c", V{"a b", "c"}},
      {"\"\"", V{}},
      {"a\"\"b", V{"ab"}},
      {"C:\\dir\\ \t x\\\"y", V{"C:\\dir\\", "x\\y"}},
      {"\"unterminated arg", V{"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::splitArgs(c.text), c.want) << c.text;
}

TEST(CleanLaunchEnv, DropsForeignVariablesAndBoundsValues) {
  std::string longPath;
  for (int i = 0; longPath.size() < 3000; ++i) longPath += "/opt/tool" + std::to_string(i) + "/bin:";
  const std::vector<std::string> env = {
      "HOME=/home/u",
      "PATH=" + longPath,
      "NODE_PATH=/n",
      "ELECTRON_RUN_AS_NODE=1",
      "npm_config_cache=/c",
      "PELLMOR_TOKEN=secret",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "CHROME_DESKTOP=code.desktop",
      "VSCODE_PID=1",
      "ORIGINAL_XDG_CURRENT_DESKTOP=GNOME",
      "CURSOR_TRACE_ID=x",
      "XCURSOR_THEME=Adwaita",
      "DESKTOP_STARTUP_ID=abc",
      "XDG_ACTIVATION_TOKEN=t",
      "BIG=" + std::string(8193, 'x'),
      "EDGE=" + std::string(8192, 'x'),
      "NOEQUALS",
      "=C:=C:\\",
      "Lang=zh",
  };
  auto out = launcher::cleanLaunchEnvFrom(env);
  auto has = [&](const std::string& prefix) {
    for (const auto& e : out)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  };
  for (const char* kept : {"HOME=/home/u", "XCURSOR_THEME=", "EDGE=", "Lang=zh", "PATH=/usr/local/bin:/usr/bin:/bin:"})
    EXPECT_TRUE(has(kept)) << kept;
  for (const char* gone : {"NODE_PATH", "ELECTRON", "npm_", "PELLMOR", "WEBKIT", "CHROME", "VSCODE", "ORIGINAL_XDG",
                           "CURSOR", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION", "BIG=", "NOEQUALS", "="})
    EXPECT_FALSE(has(gone)) << gone;

  // PATH: the system folders, then elements until the running total passes 2048.
  std::string path;
  for (const auto& e : out)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  // Each element counts its length plus one: all of them pass 2048, all but the last do not.
  EXPECT_GT(path.size() + 1, 2048u);
  EXPECT_LE(path.rfind(':') + 1, 2048u);

  // A PATH longer than any value may be is not supplied at all.
  auto none = launcher::cleanLaunchEnvFrom({"PATH=" + std::string(9000, 'p')});
  EXPECT_TRUE(none.empty());
}

TEST(CleanLaunchEnv, ShrinkPathKeepsOrderOnceEach) {
  EXPECT_EQ(launcher::shrinkPath(" /home/u/bin : /usr/bin::/home/u/bin:/opt/x "),
            "/usr/local/bin:/usr/bin:/bin:/home/u/bin:/opt/x");
  EXPECT_EQ(launcher::shrinkPath(""), "/usr/local/bin:/usr/bin:/bin");
}

TEST(LaunchPortable, RefusesEmptyAndMissingTargets) {
  EXPECT_EQ(launcher::LaunchPortable("  ", "", "", false).error().message, "路径为空");
  EXPECT_EQ(launcher::LaunchPortable("/no/such/file", "", "", false).error().message, "找不到目标: /no/such/file");
  EXPECT_EQ(launcher::OpenPathInExplorer("").error().message, "路径为空");
  EXPECT_EQ(launcher::OpenPathInExplorer("/no/such/file").error().message,
            "无法读取 /no/such/file：文件或文件夹不存在");
}

}  // namespace
