// Shortcuts: shell links written by the test's own writer, desktop entries, and how saving
// expands a shortcut into its target.
#include "launcher/shortcut.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/shell_link_writer.h"

namespace {

using fixtures::LinkSpec;
using fixtures::WriteLink;
namespace fs = std::filesystem;

// Pairs a described link with the shortcut expected from it. The tests go from bytes to entries:
// WriteLink builds a link in memory for ParseShellLink, ParseDesktopEntry takes literal text, and
// the ShortcutFiles fixture puts both kinds on disk, where ResolveShortcut and ExpandShortcutEntry
// read them by path. The parser tests need no files; the fixture makes its folder before each test
// and removes it afterwards.
struct LinkCase {
  const char* label;
  LinkSpec spec;
  launcher::Shortcut want;
};

TEST(ShellLink, ReadsTargetArgumentsFolderAndIcon) {
  const std::string gbkTools = "/opt/\xB9\xA4\xBE\xDF/app";  // "工具" in GBK
  const LinkCase cases[] = {
      {"ANSI local path, Unicode strings",
       LinkSpec()
           .Local("/opt/tools/app")
           .Name("说明")
           .WorkDir(" /opt/tools ")
           .Args("-a \"b c\"")
           .Icon("/opt/tools/app.ico,2"),
       {"/opt/tools/app", "-a \"b c\"", "/opt/tools", "/opt/tools/app.ico,2", ""}},
      {"Unicode local path with Chinese and an astral character",
       LinkSpec().Local("/opt/工具/应用😀", true).WorkDir("/opt/工具").Args("--名字=值"),
       {"/opt/工具/应用😀", "--名字=值", "/opt/工具", "", ""}},
      {"code-page strings in GBK",
       LinkSpec().Local(gbkTools).CodePage().WorkDir("/opt/\xB9\xA4\xBE\xDF").Args("-x"),
       {"/opt/工具/app", "-x", "/opt/工具", "", ""}},
      {"base path and common suffix, no ID list",
       LinkSpec().Local("/srv/").Suffix("bin/run").NoIDList().Icon("/srv/run.png"),
       {"/srv/bin/run", "", "", "/srv/run.png", ""}},
      {"network share",
       LinkSpec().Share("\\\\server\\tools").Suffix("a.exe"),
       {"\\\\server\\tools\\a.exe", "", "", "", ""}},
      {"relative path only",
       LinkSpec().Relative(".\\bin\\tool.exe").Args("-v"),
       {".\\bin\\tool.exe", "-v", "", "", ""}},
      {"environment block target",
       LinkSpec().EnvTarget("%windir%\\notepad.exe"),
       {"%windir%\\notepad.exe", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = launcher::ParseShellLink(WriteLink(c.spec));
    ASSERT_TRUE(got) << got.error().message;
    // Where the target comes from depends on the parts present. A local base and its suffix are
    // simply joined, "/srv/" and "bin/run" giving "/srv/bin/run", while a share gets a backslash
    // before its suffix. Relative paths and environment variables come back as written, not
    // resolved.
    EXPECT_EQ(got->Target, c.want.Target);
    EXPECT_EQ(got->Arguments, c.want.Arguments);
    EXPECT_EQ(got->WorkDir, c.want.WorkDir);
    EXPECT_EQ(got->IconLocation, c.want.IconLocation);
  }
}

TEST(ShellLink, MalformedInputIsAnErrorNeverACrash) {
  // Fills many optional parts at once, so that the cuts below fall inside each of them.
  const std::string full = WriteLink(
      LinkSpec().Local("/opt/a", true).Suffix("b").Name("n").WorkDir("/w").Args("x y").Icon("/i").EnvTarget("/e"));
  ASSERT_TRUE(launcher::ParseShellLink(full));
  EXPECT_FALSE(launcher::ParseShellLink(""));
  // The length is that of a whole header, so a check of size alone would let this through.
  EXPECT_FALSE(launcher::ParseShellLink(std::string(0x4C, '\0')));  // no class id
  // Every cut of a good link either fails or reads what is there.
  for (size_t n = 0; n < full.size(); ++n) (void)launcher::ParseShellLink(std::string_view(full).substr(0, n));
  // Offsets and sizes pointing far past the end.
  std::string hostile = full;
  // The link info follows the 0x4C-byte header, the two-byte length of the ID list and the six
  // bytes of list the writer emits: 76 + 2 + 6 = 84. A change to the writer's ID list must be
  // matched here.
  const size_t infoAt = 0x4C + 2 + 6;
  // The first field of the link info is its own size. This value is so near the 32-bit limit that
  // adding the start, 84, in 32 bits would wrap round to a small number and pass a bounds check.
  fixtures::SetU32(hostile, infoAt, 0xFFFFFFF0);
  EXPECT_FALSE(launcher::ParseShellLink(hostile));
  // Starts again from the good link, so the size is valid and only the offsets are wrong. Bad
  // offsets cost the local path but not the whole link.
  hostile = full;
  fixtures::SetU32(hostile, infoAt + 16, 0x7FFFFFFF);  // local path offset
  fixtures::SetU32(hostile, infoAt + 28, 0x7FFFFFFF);  // Unicode local path offset
  auto got = launcher::ParseShellLink(hostile);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Target, "/e");  // the environment block stands in
}

TEST(DesktopEntry, ExecIsSplitAndFieldCodesGo) {
  struct Case {
    const char* exec;
    std::string target, args;
  } cases[] = {
      {"/usr/bin/tool %U", "/usr/bin/tool", ""},
      {"/opt/t --open=%f -x", "/opt/t", "--open= -x"},
      {"\"/opt/my app/run\" \"a b\" c%%d", "/opt/my app/run", "\"a b\" c%d"},
      {"/opt/t \"say \\$HOME\" \"a\\\\b\"", "/opt/t", "\"say $HOME\" a\\b"},
      // An argument with a quote cannot become argument text that splits back into one argument.
      {"/opt/t \"say \\\"hi there\\\"\"", "", ""},
      {"\"/opt/t\\sx\" %i %c %k", "/opt/t x", ""},
      {"sh -c 'echo'", "/bin/sh", "-c 'echo'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    auto s = launcher::ParseDesktopEntry(std::string("[Desktop Entry]\nExec=") + c.exec + "\n");
    // A bare command name is looked up, and "sh" may be found in either folder depending on the
    // system, so both spellings count as equal.
    EXPECT_EQ(s.Target == "/usr/bin/sh" ? std::string("/bin/sh") : s.Target, c.target);
    // Arguments are unescaped, stripped of field codes and joined into one text again, with quotes
    // round those that hold a space: "a b" c%%d becomes "a b" c%d. A code standing alone leaves no
    // argument, but --open=%f keeps its --open= part. Single quotes are ordinary characters.
    EXPECT_EQ(s.Arguments, c.args);
  }
}

TEST(DesktopEntry, ReadsOnlyTheMainGroup) {
  auto s = launcher::ParseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Calculator\nName[zh_CN]=计算器\nIcon=calc\n"
      "Path=/tmp\nExec=/usr/bin/calc --x\n[Desktop Action New]\nExec=/usr/bin/other\nName=Other\n");
  EXPECT_EQ(s.Target, "/usr/bin/calc");
  EXPECT_EQ(s.Arguments, "--x");
  // The localised name wins over the plain one.
  EXPECT_EQ(s.Name, "计算器");
  EXPECT_EQ(s.IconLocation, "calc");
  EXPECT_EQ(s.WorkDir, "/tmp");
  // An entry of type Link gives no target even though it has an Exec line.
  EXPECT_EQ(launcher::ParseDesktopEntry("[Desktop Entry]\nType=Link\nURL=http://x\nExec=/bin/a\n").Target, "");
  EXPECT_EQ(launcher::ParseDesktopEntry("[Other]\nExec=/bin/a\n").Target, "");
}

class ShortcutFiles : public ::testing::Test {
 protected:
  // Runs before each test. The folder name is the same for all tests in one process, so each
  // relies on TearDown having cleared it.
  void SetUp() override {
    dir_ = fs::path(std::getenv("PELLMOR_TEST_TMP") ? std::getenv("PELLMOR_TEST_TMP") : "/tmp") /
           ("shortcut-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "app");
    std::ofstream(dir_ / "app" / "run.sh") << "#!/bin/sh\n";
  }
  // Also runs when an ASSERT has ended the test early.
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the full path of the new file. The stream is a temporary, closed before the return, so
  // callers can read the file at once.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(ShortcutFiles, SavingExpandsALinkIntoItsTarget) {
  const std::string target = (dir_ / "app" / "run.sh").string();
  // The upper-case extension shows that links are recognised whatever the case.
  const std::string lnk = Write("My.Tool.LNK", WriteLink(LinkSpec().Local(target).Args("-v")));

  // "未命名" is the placeholder title and counts as none given, so the title is taken from the link's
  // file name.
  auto e = launcher::ExpandShortcutEntry(" " + lnk + " ", "未命名", "", "");
  EXPECT_EQ(e.Path, target);
  EXPECT_EQ(e.Title, "My.Tool");
  EXPECT_EQ(e.Args, "-v");
  // The link names no working folder, so the target's folder fills in.
  EXPECT_EQ(e.WorkDir, (dir_ / "app").string());

  // Given fields win over the shortcut's.
  e = launcher::ExpandShortcutEntry(lnk, "Mine", "-q", "/w");
  EXPECT_EQ(e.Path, target);
  EXPECT_EQ(e.Title, "Mine");
  EXPECT_EQ(e.Args, "-q");
  EXPECT_EQ(e.WorkDir, "/w");

  // An absolute target counts even when missing; a relative missing one keeps the shortcut.
  const std::string gone = Write("gone.lnk", WriteLink(LinkSpec().Local("/nowhere/x.exe")));
  EXPECT_EQ(launcher::ExpandShortcutEntry(gone, "", "", "").Path, "/nowhere/x.exe");
  const std::string rel = Write("rel.lnk", WriteLink(LinkSpec().Relative("tools\\x.exe")));
  EXPECT_EQ(launcher::ExpandShortcutEntry(rel, "", "", "").Path, rel);
  // When the shortcut is kept, no title is suggested either: the empty one passed in comes back.
  EXPECT_EQ(launcher::ExpandShortcutEntry(rel, "", "", "").Title, "");
  // Unreadable links stay what they are.
  const std::string junk = Write("junk.lnk", "not a link");
  // A failed parse is not reported here; the shortcut's own path comes back as the target.
  EXPECT_EQ(launcher::ResolveShortcut(junk).Target, junk);
  EXPECT_EQ(launcher::ExpandShortcutEntry(junk, "t", "", "").Path, junk);
}

TEST_F(ShortcutFiles, DesktopEntryExpandsWithItsName) {
  const std::string target = (dir_ / "app" / "run.sh").string();
  // The target is quoted because the temporary folder's path may contain spaces, which would
  // otherwise split it.
  const std::string entry = Write("org.example.Run.desktop", "[Desktop Entry]\nName=运行\nExec=\"" + target +
                                                                 "\" --flag %F\nPath=/srv\nIcon=run\n");
  auto e = launcher::ExpandShortcutEntry(entry, "", "", "");
  EXPECT_EQ(e.Path, target);
  // The entry's Name is preferred to the file name, which would have given "org.example.Run".
  EXPECT_EQ(e.Title, "运行");
  EXPECT_EQ(e.Args, "--flag");
  // Path from the entry takes precedence over the target's folder.
  EXPECT_EQ(e.WorkDir, "/srv");
  EXPECT_EQ(launcher::ResolveShortcut(entry).IconLocation, "run");
  // Not a shortcut: itself.
  EXPECT_EQ(launcher::ResolveShortcut(target).Target, target);
  EXPECT_EQ(launcher::ResolveShortcut("  ").Target, "");
}

}  // namespace
