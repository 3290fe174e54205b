// Rolan data files: parsing, the two path variables and the import list.
#include "launcher/rolan.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Checks how a Rolan data file becomes a list of launcher entries. ParseRolanDataJSON turns text
// into groups, BuildRolanImport flattens them with the drive and folder filled in, and
// ReadRolanDataFile does both for a file on disk, taking the roots from where that file lies.
TEST(Rolan, VariablesExpandAgainstDriveAndFolder) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"%rp%\\Tools\\a.exe", "/media/usb/Rolan/Tools/a.exe"},
      {"%RR%\\Apps\\b.exe", "/media/usb/Apps/b.exe"},
      {" %Rp%/../x ", "/media/usb/x"},
      {"%rR%\\c", "%rR%/c"},  // other spellings stay
      {"/opt//bin/./t", "/opt/bin/t"},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::ExpandRolanVars(c.text, "/media/usb", "/media/usb/Rolan"), c.want);
}

TEST(Rolan, BuildsEntriesWithTitlesAndFolders) {
  auto groups = launcher::ParseRolanDataJSON(R"({
    " 工具 ": [
      {"Name": " 编辑器 ", "TargetPath": "%rp%\\Tools\\edit.exe", "IconLocation": "%rp%\\edit.ico,1",
       "Arguments": " -n ", "Count": 12, "Extra": [1]},
      {"Name": "", "TargetPath": "/opt/My.Tool.sh"},
      {"Name": "no target", "TargetPath": "  "},
      {"name": "lower-case keys", "targetpath": "/bin/true"},
      null
    ],
    "": [{"TargetPath": "/x"}],
    "empty": null
  })");
  ASSERT_TRUE(groups) << groups.error().message;
  auto items = launcher::BuildRolanImport(*groups, "/d", "/d/Rolan");
  // Six entries go in and four come out: the blank target and the null entry are dropped, and the
  // null group adds nothing.
  ASSERT_EQ(items.size(), 4u);
  // Groups in name order: "" before " 工具 ".
  EXPECT_EQ(items[0].Group, "未命名");
  EXPECT_EQ(items[0].Title, "x");
  const auto& edit = items[1];
  EXPECT_EQ(edit.Group, "工具");
  EXPECT_EQ(edit.Title, "编辑器");
  EXPECT_EQ(edit.Path, "/d/Rolan/Tools/edit.exe");
  // The JSON gives no working folder, so the target's own folder is used.
  EXPECT_EQ(edit.WorkDir, "/d/Rolan/Tools");
  // The icon index after the comma must survive the path clean-up.
  EXPECT_EQ(edit.IconLocation, "/d/Rolan/edit.ico,1");
  EXPECT_EQ(edit.Args, "-n");
  // With an empty name the title comes from the file name, less its last extension only.
  EXPECT_EQ(items[2].Title, "My.Tool");
  EXPECT_EQ(items[3].Title, "lower-case keys");
  EXPECT_EQ(items[3].Path, "/bin/true");
}

TEST(Rolan, RejectsWhatIsNotAnObjectOfGroups) {
  const std::string kPrefix = "不是有效的 Rolan Data.json：";
  for (const char* bad : {"[]", "{\"g\": {}}", "{\"g\": [1]}", "{\"g\": [{\"Name\": 5}]}",
                          "{\"g\": [{\"Count\": 1.5}]}", "{", "", "\xFF\xFE{", "nul"}) {
    auto r = launcher::ParseRolanDataJSON(bad);
    ASSERT_FALSE(r) << bad;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.error().message.rfind(kPrefix, 0), 0u) << r.error().message;
    // A longer message proves that a reason follows the prefix.
    EXPECT_GT(r.error().message.size(), kPrefix.size()) << bad;
  }
  EXPECT_EQ(launcher::ParseRolanDataJSON("[1]").error().message, kPrefix + "cannot read array as an object of groups");
  // Valid JSON without groups gets its own message, while one group with an empty list is accepted
  // below.
  EXPECT_EQ(launcher::ParseRolanDataJSON(" {} ").error().message, "文件中没有分组");
  // Nesting this deep must come back as an error; a parser that recursed without a limit could
  // exhaust the stack.
  EXPECT_FALSE(launcher::ParseRolanDataJSON(std::string(100000, '[') + std::string(100000, ']')));
  // A byte-order mark and GBK text are read.
  EXPECT_TRUE(launcher::ParseRolanDataJSON("\xEF\xBB\xBF{\"g\": []}"));
  // The first byte, 0xB9, cannot start a UTF-8 sequence, so the text has to be read in another
  // encoding.
  auto gbk = launcher::ParseRolanDataJSON("{\"\xB9\xA4\xBE\xDF\": []}");
  ASSERT_TRUE(gbk);
  EXPECT_EQ(gbk->begin()->first, "工具");
}

TEST(Rolan, ReadsTheFileBesideItsRoots) {
  // The process id keeps test runs at the same time out of each other's folder.
  fs::path dir = fs::path(std::getenv("PELLMOR_TEST_TMP") ? std::getenv("PELLMOR_TEST_TMP") : "/tmp") /
                 ("rolan-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // read.
  std::ofstream(dir / "Data.json") << R"({"g": [{"TargetPath": "%rp%\\a.exe"}]})";
  auto items = launcher::ReadRolanDataFile((dir / "Data.json").string());
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].Path, (dir / "a.exe").string());
  auto roots = launcher::RolanRootsFromDataFile((dir / "Data.json").string());
  EXPECT_EQ(roots.Folder, dir.string());
  // The drive depends on where the temporary folder is mounted, so only its being a parent of the
  // folder is checked. "/" is handled apart because appending a slash would give "//".
  EXPECT_EQ(roots.Folder.rfind(roots.Drive == "/" ? "/" : roots.Drive + "/", 0), 0u) << roots.Drive;

  EXPECT_EQ(launcher::ReadRolanDataFile((dir / "missing.json").string()).error().message,
            "无法打开 " + (dir / "missing.json").string() + "：文件或文件夹不存在");
  EXPECT_FALSE(launcher::ReadRolanDataFile(dir.string()));
  fs::remove_all(dir);
}

}  // namespace
