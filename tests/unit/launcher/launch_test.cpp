// Portable paths, argument splitting and the refusals of a launch.
#include "launcher/launch.h"

#include <gtest/gtest.h>

#include "launcher/portable.h"

namespace {

// Feeds literal paths and command lines to the launcher's helpers and compares the results, then
// checks the error texts of calls that must fail. RelTo shortens a path for storing and
// ResolveBeside makes it absolute again, so they are tested as a round trip and apart. The cases
// share no state.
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
  // Matching goes by whole path components after trimming and normalising: "/kitchen/c" begins
  // with the text "/kit" yet stays absolute, and "/kit/../etc/passwd" lands outside once ".." is
  // resolved.
  for (const auto& c : cases) EXPECT_EQ(launcher::RelTo("/kit", c.path), c.want) << c.path;
  // The root already ends in a slash, so adding another before comparing would match nothing.
  EXPECT_EQ(launcher::RelTo("/", "/usr/bin"), "usr/bin");
}

TEST(PortablePaths, RelativePathsResolveAgainstTheCurrentFolder) {
  // Stored under /d/kit, run from /e/kit: the item follows the program.
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", launcher::RelTo("/d/kit", "/d/kit/tools/a.exe")), "/e/kit/tools/a.exe");
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", " ../x/./y "), "/e/x/y");
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", "/abs//p/"), "/abs/p");
  // Blank stays blank; the program folder itself is spelled ".".
  EXPECT_EQ(launcher::ResolveBeside("/e/kit", " "), "");
  EXPECT_EQ(launcher::ResolveBesideExe("."), launcher::ExeDir());
}

TEST(PortablePaths, SuggestedTitles) {
  EXPECT_EQ(launcher::SuggestTitleFromPath("/x/My.App.lnk"), "My.App");
  // A leading dot starts the name, not an extension.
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
  // Backslashes are literal, so x\"y opens a quote that never closes and gives x\y. A lone pair of
  // quotes yields no argument at all.
  for (const auto& c : cases) EXPECT_EQ(launcher::splitArgs(c.text), c.want) << c.text;
}

TEST(LaunchPortable, RefusesEmptyAndMissingTargets) {
  EXPECT_EQ(launcher::LaunchPortable("  ", "", "", false).error().message, "路径为空");
  EXPECT_EQ(launcher::LaunchPortable("/no/such/file", "", "", false).error().message, "找不到目标: /no/such/file");
  EXPECT_EQ(launcher::OpenPathInExplorer("").error().message, "路径为空");
  EXPECT_EQ(launcher::OpenPathInExplorer("/no/such/file").error().message,
            "无法读取 /no/such/file：文件或文件夹不存在");
}

}  // namespace
