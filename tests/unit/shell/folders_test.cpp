// The page's file dialog lists one folder: inside home unless the path was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/folders.h"

namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("pellmor-folders-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    home_ = base_ / "home";
    outside_ = base_ / "outside";
    fs::create_directories(home_ / "b-dir");
    fs::create_directories(home_ / ".hidden");
    fs::create_directories(outside_ / "secret");
    std::ofstream(home_ / "a.pbak") << "x";
    std::ofstream(home_ / ".profile") << "x";
    fs::create_directory_symlink(outside_, home_ / "link-out");
    base_ = fs::canonical(base_);
    home_ = fs::canonical(home_);
    outside_ = fs::canonical(outside_);
  }
  void TearDown() override { fs::remove_all(base_); }

  std::vector<std::string> Names(const shell::FolderListing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries) out.push_back(e.name + (e.dir ? "/" : ""));
    return out;
  }

  fs::path base_, home_, outside_;
};

TEST_F(FoldersTest, HomeListsFoldersFirstWithHiddenEntries) {
  auto l = shell::ListFolder("", false, home_.string());
  ASSERT_TRUE(l.has_value()) << l.error().message;
  EXPECT_EQ(l->path, home_.string());
  EXPECT_EQ(l->parent, "") << "nothing above home is browsed";
  EXPECT_EQ(Names(*l), (std::vector<std::string>{".hidden/", "b-dir/", "link-out/", ".profile", "a.pbak"}));
  auto sub = shell::ListFolder((home_ / "b-dir").string(), false, home_.string());
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->parent, home_.string());
}

// Hidden entries count like the others (the page shows them on request); a listing past the
// limit says it was cut.
TEST_F(FoldersTest, LongFoldersAreMarkedCut) {
  const fs::path many = home_ / "many";
  fs::create_directory(many);
  for (size_t i = 0; i < shell::kFolderListLimit - 50; ++i) std::ofstream(many / ("f" + std::to_string(i)));
  for (int i = 0; i < 50; ++i) std::ofstream(many / (".hidden" + std::to_string(i)));
  auto l = shell::ListFolder(many.string(), false, home_.string());
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->entries.size(), shell::kFolderListLimit);
  EXPECT_FALSE(l->truncated);
  std::ofstream(many / "one-more");
  l = shell::ListFolder(many.string(), false, home_.string());
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->entries.size(), shell::kFolderListLimit);
  EXPECT_TRUE(l->truncated);
  EXPECT_EQ(shell::ListFolderCall(nlohmann::json::array({many.string(), true})).result["truncated"], true);
}

TEST_F(FoldersTest, OutsideHomeOnlyWhenTyped) {
  for (const auto& p : {outside_, home_ / "link-out", home_ / ".." / "outside"}) {
    auto l = shell::ListFolder(p.string(), false, home_.string());
    ASSERT_FALSE(l.has_value()) << p;
    EXPECT_EQ(l.error().message, "只能浏览主目录下的文件夹，其它位置请输入完整路径");
  }
  auto typed = shell::ListFolder((home_ / "link-out").string(), true, home_.string());
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->path, outside_.string()) << "links are resolved before the check";
  EXPECT_EQ(typed->parent, base_.string());
  EXPECT_EQ(Names(*typed), (std::vector<std::string>{"secret/"}));
}

TEST_F(FoldersTest, MissingFolderOrFileIsAClearError) {
  auto missing = shell::ListFolder((home_ / "nope").string(), true, home_.string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "文件夹不存在或无法打开: " + (home_ / "nope").string());
  EXPECT_FALSE(shell::ListFolder((home_ / "a.pbak").string(), true, home_.string()).has_value());
}

TEST_F(FoldersTest, BridgeCallChecksItsArguments) {
  EXPECT_FALSE(shell::ListFolderCall(nlohmann::json::array({"", "yes"})).ok);
  EXPECT_FALSE(shell::ListFolderCall(nlohmann::json::array({""})).ok);
  auto r = shell::ListFolderCall(nlohmann::json::array({home_.string(), true}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result["entries"][0], (nlohmann::json{{"name", ".hidden"}, {"dir", true}}));
}

}  // namespace
