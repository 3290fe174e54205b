// The desktop's MIME database and associations, read from folders of the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/mime.h"
#include "unit/store/store_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Points the user's data, the system's data and the configuration at three subfolders of a scratch
// folder, so the desktop the test runs on has no influence.
class MimeDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "user").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir_.path() / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // The first part of rel picks the database: "user", "system" or "config", as set in SetUp.
  void Write(const std::string& rel, const std::string& text) {
    fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  store::testing::ScratchDir dir_;
};

TEST_F(MimeDatabase, TypeByExtensionHighestWeightUserFirst) {
  EXPECT_EQ(MimeTypeOfName("/x/a.xsh"), "");
  // The case-sensitive *.XSH entry weighs 10 and must lose to the 50 of *.xsh.
  Write("system/mime/globs2", "# comment\n50:text/plain:*.txt\n50:text/x-generic:*.xsh\n10:text/low:*.XSH:cs\n");
  EXPECT_EQ(MimeTypeOfName("/x/web 01.xsh"), "text/x-generic");
  // Same weight as the system entry, so the user's folder decides. The lookup must also notice a
  // file written after the previous lookup.
  Write("user/mime/globs2", "50:application/x-wine-extension-xsh:*.xsh\n");
  EXPECT_EQ(MimeTypeOfName("/x/WEB.XSH"), "application/x-wine-extension-xsh");
  // Without a dot the name does not fit *.xsh.
  EXPECT_EQ(MimeTypeOfName("/x/xsh"), "");
  EXPECT_EQ(MimeTypeOfName("/x/a.txt"), "text/plain");
}

TEST_F(MimeDatabase, HandlersFromDefaultsAndDesktopEntries) {
  const std::string type = "application/x-wine-extension-xsh";
  EXPECT_FALSE(MimeTypeHasHandler(type));
  // Neither a removed association nor an empty default list counts as a handler.
  Write("config/mimeapps.list",
        "[Removed Associations]\n" + type + "=wine.desktop;\n[Default Applications]\n" + type + "=;\n");
  EXPECT_FALSE(MimeTypeHasHandler(type));
  Write("user/applications/mimeinfo.cache", "[MIME Cache]\n" + type + "=wine-extension-xsh.desktop;\n");
  EXPECT_TRUE(MimeTypeHasHandler(type));
  EXPECT_FALSE(MimeTypeHasHandler("application/x-other"));
  EXPECT_FALSE(MimeTypeHasHandler(""));
}

}  // namespace
}  // namespace platform
