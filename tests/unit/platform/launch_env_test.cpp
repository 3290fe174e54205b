// The environment a program started on the user's behalf gets.
#include "platform/launch_env.h"

#include <gtest/gtest.h>

namespace {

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
  auto out = platform::cleanLaunchEnvFrom(env);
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
  auto none = platform::cleanLaunchEnvFrom({"PATH=" + std::string(9000, 'p')});
  EXPECT_TRUE(none.empty());
}

TEST(CleanLaunchEnv, ShrinkPathKeepsOrderOnceEach) {
  EXPECT_EQ(platform::shrinkPath(" /home/u/bin : /usr/bin::/home/u/bin:/opt/x "),
            "/usr/local/bin:/usr/bin:/bin:/home/u/bin:/opt/x");
  EXPECT_EQ(platform::shrinkPath(""), "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace
