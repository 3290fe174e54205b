// Launcher items through the bridge of the running binary: portable paths and shortcut expansion
// when saving, launching a script detached with the cleaned environment, the dropped-file and
// folder-showing methods, and the Rolan import through the page's dialog. No desktop opener or
// file manager runs here, so stand-in xdg-open and gdbus programs on PATH record how they were
// called.
#include <sys/stat.h>

#include "api/fake_programs.h"
#include "api/harness.h"
#include "fixtures/shell_link_writer.h"
#include "launcher/icon_image.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

void WriteFile(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // anything runs the file; Linux refuses to execute a file that is still open for writing.
  std::ofstream(p, std::ios::binary) << text;
  if (executable) ::chmod(p.c_str(), 0755);
}

// Polls every 30 ms until the text holds an END line and returns it with that line included, or an
// empty string when the wait runs out. A file that does not exist yet reads as empty and costs one
// more round. Before a second report under the same name, the caller must remove the first, or the
// old text answers at once.
std::string ReadWhenThere(const fs::path& p, std::chrono::seconds wait = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    if (s.find("END\n") != std::string::npos) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return "";
}

// A stand-in program that writes its arguments, one a line, to <box>/calls/<name>.
void StandIn(const Sandbox& box, const std::string& name, int status = 0) {
  // Called with the single argument /a/b, the script leaves "/a/b\nEND\n" in calls/<name>. The
  // list grows in a .tmp file and mv puts it in place, so a poll cannot catch half of it.
  WriteFile(box.Dir() / "bin" / name,
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + (box.Dir() / "calls" / name).string() +
                ".tmp\"\necho END >> \"" + (box.Dir() / "calls" / name).string() + ".tmp\"\nmv \"" +
                (box.Dir() / "calls" / name).string() + ".tmp\" \"" + (box.Dir() / "calls" / name).string() +
                "\"\nexit " + std::to_string(status) + "\n",
            true);
  fs::create_directories(box.Dir() / "calls");
}

std::vector<std::pair<std::string, std::string>> StandInEnv(const Sandbox& box) {
  return {{"PATH", (box.Dir() / "bin").string() + ":" + std::getenv("PATH")}};
}

int64_t SaveItem(Process& p, json item) {
  // A missing id becomes 0, which stores a new item; an id already given is kept and that item is
  // saved over. The object is a copy, so the caller's stays as it was.
  item["id"] = item.value("id", 0);
  return p.Ok("SaveLauncherItem", {item}).get<int64_t>();
}

json ItemByID(Process& p, int64_t id) {
  // Group 0 asks for the items of all groups, so the caller need not know where the item was
  // stored.
  for (auto& it : p.Ok("ListLauncherItems", {0}))
    if (it["id"] == id) return it;
  // Looking up a key in this null value gives null again, so a comparison in the test fails as a
  // mismatch instead of throwing.
  return json();
}

TEST(LaunchItems, SaveStoresPortablePathsAndExpandsShortcuts) {
  Sandbox box;
  WriteFile(box.Dir() / "tools" / "run.sh", "#!/bin/sh\n", true);
  WriteFile(
      box.Dir() / "tools" / "Run Me.lnk",
      fixtures::WriteLink(fixtures::LinkSpec().Local((box.Dir() / "tools" / "run.sh").string()).Args("-v \"a b\"")));
  // This link carries only a relative path that leads nowhere here, which sets up the case of a
  // link that cannot be expanded.
  WriteFile(box.Dir() / "tools" / "rel.lnk", fixtures::WriteLink(fixtures::LinkSpec().Relative("C:\\nowhere\\x.exe")));
  Process p(box);

  // A title of one blank counts as none and is taken from the file name without its extension:
  // run.sh gives "run". The trailing slash of the working folder is dropped, so <box>/tools/ is
  // stored as "tools".
  int64_t inside = SaveItem(p, {{"title", " "},
                                {"path", (box.Dir() / "tools" / "run.sh").string()},
                                {"workDir", box.Dir().string() + "/tools/"}});
  json item = ItemByID(p, inside);
  EXPECT_EQ(item["path"], "tools/run.sh");
  EXPECT_EQ(item["title"], "run");
  EXPECT_EQ(item["workDir"], "tools");

  // A target outside the program folder stays absolute, but its ".." is resolved in the text
  // alone: following links could give another path where /bin is itself a link.
  int64_t outside = SaveItem(p, {{"title", "ls"}, {"path", "/bin/../bin/ls"}});
  EXPECT_EQ(ItemByID(p, outside)["path"], "/bin/ls");
  // A relative path counts from the program folder. This one climbs out of it, so it is stored
  // absolute, and the save does not need the target to exist.
  int64_t escaping = SaveItem(p, {{"title", "x"}, {"path", "../elsewhere/x"}});
  EXPECT_EQ(ItemByID(p, escaping)["path"], (box.Dir().parent_path() / "elsewhere" / "x").string());

  // The title 未命名 ("unnamed") is treated like an empty one. The new title comes from the link's
  // name, "Run Me", and not from its target, which would give "run". The link names no working
  // folder, so the target's folder is used, and its arguments keep their quotes.
  int64_t link = SaveItem(p, {{"title", "未命名"}, {"path", "tools/Run Me.lnk"}});
  item = ItemByID(p, link);
  EXPECT_EQ(item["path"], "tools/run.sh");
  EXPECT_EQ(item["title"], "Run Me");
  EXPECT_EQ(item["args"], "-v \"a b\"");
  EXPECT_EQ(item["workDir"], "tools");

  // With no target to be found, the link file itself becomes the item, and the title is its name
  // without .lnk.
  int64_t rel = SaveItem(p, {{"title", ""}, {"path", (box.Dir() / "tools" / "rel.lnk").string()}});
  item = ItemByID(p, rel);
  EXPECT_EQ(item["path"], "tools/rel.lnk");
  EXPECT_EQ(item["title"], "rel");
}

TEST(LaunchItems, ScriptStartsDetachedWithCleanEnvironmentAndWorkingFolder) {
  Sandbox box;
  const fs::path out = box.Dir() / "out.txt";
  // Writes its working folder, its process and session ids, its arguments and its environment.
  WriteFile(box.Dir() / "tools" / "probe.sh",
            "#!/bin/sh\n{ pwd; echo \"pid=$$\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";"
            " for a in \"$@\"; do echo \"arg=$a\"; done; env; } > \"" +
                out.string() + ".tmp\"\necho END >> \"" + out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                out.string() + "\"\n",
            true);
  // Made before the second launch, because a working folder that does not exist makes a launch
  // fail.
  fs::create_directories(box.Dir() / "work");
  // Three of these variables must not reach the script. KEEP_ME is the control: without it, a
  // launch that passed on no variables of the process would satisfy the checks for absent names as
  // well.
  Process p(
      box, {}, "",
      {{"NODE_PATH", "/n"}, {"ELECTRON_RUN_AS_NODE", "1"}, {"HUGE_VALUE", std::string(9000, 'v')}, {"KEEP_ME", "yes"}});

  // The argument text is split as a shell would do it: -a "b c" d becomes the three arguments -a,
  // b c and d.
  int64_t id = SaveItem(p, {{"title", "probe"}, {"path", "tools/probe.sh"}, {"args", "-a \"b c\" d"}});
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {id, false}).is_null());
  std::string text = ReadWhenThere(out);
  ASSERT_FALSE(text.empty()) << "the script did not run";
  // The first line is the output of pwd. No working folder was saved, so the script runs in the
  // folder it lies in.
  EXPECT_EQ(text.substr(0, text.find('\n')), (box.Dir() / "tools").string());
  // The line breaks around a value make it match a whole line, so "b c" split in two would not
  // pass. PATH has none at its end, so further folders may follow the three.
  for (const char* want :
       {"\narg=-a\n", "\narg=b c\n", "\narg=d\n", "\nKEEP_ME=yes\n", "\nPATH=/usr/local/bin:/usr/bin:/bin"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  // These are searched without a leading line break, so the name may not turn up anywhere in the
  // report, not even inside another name. PELLMOR_ stands for every variable with that prefix.
  for (const char* gone : {"NODE_PATH=", "ELECTRON_RUN_AS_NODE=", "HUGE_VALUE=", "PELLMOR_"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // A session of its own: it leads it.
  auto field = [&](const std::string& key) {
    // Finds the line break before the key and cuts out what follows the equals sign. With
    // "\npid=123\n" at 0, the value starts at 0+3+2=5, the next line break is at 8, and the length
    // is 8-0-3-2=3. The key must be present, as a failed search is not handled.
    auto at = text.find("\n" + key + "=");
    return text.substr(at + key.size() + 2, text.find('\n', at + 1) - at - key.size() - 2);
  };
  // The script took the session id as field 6 of its stat line by splitting at blanks. That line
  // also holds the program's name, so a script name with a blank in it would shift the fields.
  EXPECT_EQ(field("pid"), field("sid"));

  // A working folder given relative to the program folder.
  fs::remove(out);
  // Saving with the id of the first save changes that item, so the launch below uses the same id
  // with the new folder.
  ASSERT_TRUE(
      p.Ok("SaveLauncherItem", {{{"id", id}, {"title", "probe"}, {"path", "tools/probe.sh"}, {"workDir", "work"}}})
          .is_number());
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {id, false}).is_null());
  text = ReadWhenThere(out);
  EXPECT_EQ(text.substr(0, text.find('\n')), (box.Dir() / "work").string());

  // The target is looked for at launch, not only when saving, and the message gives the full path
  // although the item stores a relative one.
  fs::remove(box.Dir() / "tools" / "probe.sh");
  EXPECT_EQ(p.Err("LaunchLauncherItem", {id, false}), "找不到目标: " + (box.Dir() / "tools" / "probe.sh").string());
  EXPECT_EQ(p.Err("LaunchLauncherItem", {id + 1000, false}), "条目不存在");
  EXPECT_EQ(p.Err("OpenLauncherItemFolder", {id + 1000}), "条目不存在");
}

// The kind of target picks the way: a document or a folder goes to xdg-open, a program started as
// administrator to pkexec, and showing a file to gdbus.
TEST(LaunchItems, DocumentsFoldersAndAdministratorGoThroughTheDesktop) {
  Sandbox box;
  StandIn(box, "xdg-open");
  StandIn(box, "gdbus");
  StandIn(box, "pkexec");
  WriteFile(box.Dir() / "docs" / "note.txt", "hello");
  WriteFile(box.Dir() / "tools" / "run.sh", "#!/bin/sh\n", true);
  Process p(box, {}, "", StandInEnv(box));
  const fs::path calls = box.Dir() / "calls";

  // The arguments are saved with the item, but xdg-open must receive the document's path and
  // nothing else.
  int64_t doc = SaveItem(p, {{"title", "note"}, {"path", "docs/note.txt"}, {"args", "ignored"}});
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {doc, false}).is_null());
  EXPECT_EQ(ReadWhenThere(calls / "xdg-open"), (box.Dir() / "docs" / "note.txt").string() + "\nEND\n");

  fs::remove(calls / "xdg-open");
  // In the dropped URL, %6F is the letter o, so d%6Fcs has to be decoded to docs before the folder
  // can be found.
  int64_t folder = p.Ok("AddLauncherPath", {1, "file://" + box.Dir().string() + "/d%6Fcs"}).get<int64_t>();
  json item = ItemByID(p, folder);
  EXPECT_EQ(item["title"], "docs");
  EXPECT_EQ(item["path"], "docs");
  // The second argument asks for administrator rights, yet a folder is still opened by xdg-open.
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {folder, true}).is_null());
  EXPECT_EQ(ReadWhenThere(calls / "xdg-open"), (box.Dir() / "docs").string() + "\nEND\n");

  // As administrator: a quoted argument stays one argument.
  int64_t tool = SaveItem(p, {{"title", "run"}, {"path", "tools/run.sh"}, {"args", "-a \"b c\" d"}});
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {tool, true}).is_null());
  EXPECT_EQ(ReadWhenThere(calls / "pkexec"), (box.Dir() / "tools" / "run.sh").string() + "\n-a\nb c\nd\nEND\n");

  // A file is shown selected by the file manager; a folder is opened.
  ASSERT_TRUE(p.Ok("OpenLauncherItemFolder", {doc}).is_null());
  // The record has one argument a line, so the text searched for is the end of the method name
  // followed by the next argument, a list with one file URL. The other arguments are left open.
  std::string shown = ReadWhenThere(calls / "gdbus");
  EXPECT_NE(shown.find("org.freedesktop.FileManager1.ShowItems\n['file://" + box.Dir().string() + "/docs/note.txt']"),
            std::string::npos)
      << shown;
  // Opening the folder earlier left a record with exactly the text expected below; if it stayed,
  // the check would pass without a new call.
  fs::remove(calls / "xdg-open");
  ASSERT_TRUE(p.Ok("OpenLauncherItemFolder", {folder}).is_null());
  EXPECT_EQ(ReadWhenThere(calls / "xdg-open"), (box.Dir() / "docs").string() + "\nEND\n");
}

TEST(LaunchItems, FailedStartsAreErrorsNotTheOpener) {
  Sandbox box;
  StandIn(box, "xdg-open");
  WriteFile(box.Dir() / "tools" / "run.sh", "#!/bin/sh\n", true);
  // Executable bit without a program inside, as every file of a Windows disk has it.
  WriteFile(box.Dir() / "docs" / "marked.txt", "just text", true);
  Process p(box, {}, "", StandInEnv(box));
  const fs::path calls = box.Dir() / "calls";
  // Written afresh before each administrator launch instead of through StandIn, because here the
  // exit status matters and not the arguments.
  const fs::path pkexec = box.Dir() / "bin" / "pkexec";

  // The save accepts a working folder that does not exist; the launch then fails and names that
  // folder, not the program.
  int64_t lost = SaveItem(p, {{"title", "run"}, {"path", "tools/run.sh"}, {"args", "--flag"}, {"workDir", "gone"}});
  EXPECT_EQ(p.Err("LaunchLauncherItem", {lost, false}), "启动失败 (code 3): " + (box.Dir() / "gone").string());
  // The system cannot execute plain text despite its executable bit, so this launch has to end at
  // the document opener and still count as a success.
  int64_t marked = SaveItem(p, {{"title", "marked"}, {"path", "docs/marked.txt"}});
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {marked, false}).is_null());
  // Only the document reached the opener, never the program.
  EXPECT_EQ(ReadWhenThere(calls / "xdg-open"), (box.Dir() / "docs" / "marked.txt").string() + "\nEND\n");

  // pkexec's statuses for a dismissed prompt and a refusal; a program that runs on is started.
  int64_t tool = SaveItem(p, {{"title", "run"}, {"path", "tools/run.sh"}});
  for (int status : {126, 127}) {
    WriteFile(pkexec, "#!/bin/sh\nexit " + std::to_string(status) + "\n", true);
    EXPECT_EQ(p.Err("LaunchLauncherItem", {tool, true}),
              "启动失败 (code 5): " + (box.Dir() / "tools" / "run.sh").string())
        << status;
  }
  // With exec the shell turns into sleep, so the started process itself lives on for 3 s and has
  // no exit status to report at first.
  WriteFile(pkexec, "#!/bin/sh\nexec sleep 3\n", true);
  EXPECT_TRUE(p.Ok("LaunchLauncherItem", {tool, true}).is_null());
  // Any status other than the two above belongs to the program that pkexec ran, so 3 does not turn
  // the launch into an error.
  WriteFile(pkexec, "#!/bin/sh\nexit 3\n", true);
  EXPECT_TRUE(p.Ok("LaunchLauncherItem", {tool, true}).is_null()) << "the program's own status";
}

// A red 48-pixel square, a strong icon.
std::string RedPNG() {
  launcher::RGBAImage img = launcher::MakeImage(48, 48);
  // Each pixel takes four bytes in the order red, green, blue, alpha; 255 makes it opaque.
  for (size_t i = 0; i < img.px.size(); i += 4)
    img.px[i] = 220, img.px[i + 1] = 20, img.px[i + 2] = 20, img.px[i + 3] = 255;
  return launcher::EncodePNG(img);
}

TEST(LaunchItems, DesktopEntriesKeepNameIconAndTerminal) {
  Sandbox box;
  const fs::path share = box.Dir() / "share";
  // The entry names its icon without a path, so it has to be found through a theme. This index
  // declares the folder 48x48/apps in which the PNG lies.
  WriteFile(share / "icons/hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
  WriteFile(share / "icons/hicolor/48x48/apps/org.example.Probe.png", RedPNG());
  WriteFile(box.Dir() / "tools" / "run.sh", "#!/bin/sh\n", true);
  // %U is a placeholder for the URLs to open. Nothing fills it here, so it must vanish from the
  // stored arguments, which end at --flag.
  const std::string exec = "Exec=" + (box.Dir() / "tools" / "run.sh").string() + " --flag %U\n";
  WriteFile(box.Dir() / "apps" / "org.example.Probe.desktop",
            "[Desktop Entry]\nType=Application\nName=Probe\nName[zh_CN]=探针\nIcon=org.example.Probe\n" + exec +
                "Terminal=true\n");
  WriteFile(box.Dir() / "apps" / "org.example.Plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\n" + exec);
  StandIn(box, "myterm");
  auto env = StandInEnv(box);
  env.insert(env.end(), {{"TERMINAL", "myterm"},
                         {"XDG_DATA_DIRS", share.string()},
                         {"XDG_DATA_HOME", (box.Dir() / "data").string()},
                         {"HOME", box.Dir().string()}});
  Process p(box, {}, "", env);

  int64_t probe =
      p.Ok("AddLauncherPath", {1, (box.Dir() / "apps" / "org.example.Probe.desktop").string()}).get<int64_t>();
  json item = ItemByID(p, probe);
  EXPECT_EQ(item["title"], "探针");
  // The terminal becomes the item's program, and the entry's command moves into the arguments
  // behind -e. It was found on PATH inside the program folder, hence the relative path.
  EXPECT_EQ(item["path"], "bin/myterm");
  EXPECT_EQ(item["args"], "-e " + (box.Dir() / "tools" / "run.sh").string() + " --flag");
  EXPECT_EQ(item["iconCache"].get<std::string>().rfind("data:image/png;base64,", 0), 0u) << "the entry's Icon=";
  ASSERT_TRUE(p.Ok("LaunchLauncherItem", {probe, false}).is_null());
  EXPECT_EQ(ReadWhenThere(box.Dir() / "calls" / "myterm"),
            "-e\n" + (box.Dir() / "tools" / "run.sh").string() + "\n--flag\nEND\n");

  // Without Terminal=true the program itself is the item; without a translation, Name.
  int64_t plain =
      p.Ok("AddLauncherPath", {1, (box.Dir() / "apps" / "org.example.Plain.desktop").string()}).get<int64_t>();
  item = ItemByID(p, plain);
  EXPECT_EQ(item["title"], "Plain");
  EXPECT_EQ(item["path"], "tools/run.sh");
  EXPECT_EQ(item["args"], "--flag");
}

TEST(LaunchItems, FileNamesThatAreNotUtf8StartFromTheLauncherToo) {
  Sandbox box;
  // "café" in Latin-1: the é is the single byte E9.
  const fs::path script = box.Dir() / "tools" / "caf\xE9.sh";
  const fs::path ran = box.Dir() / "ran";
  WriteFile(script,
            "#!/bin/sh\necho \"$1\" > \"" + ran.string() + ".tmp\"\nmv \"" + ran.string() + ".tmp\" \"" + ran.string() +
                "\"\n",
            true);
  Process main(box);
  // The byte E9 alone is not valid UTF-8 and cannot travel in a JSON string, so the path is sent
  // as a URL with %E9.
  int64_t id = main.Ok("AddLauncherPath", {1, "file://" + box.Dir().string() + "/tools/caf%E9.sh"}).get<int64_t>();
  // The item was added in the main process and is launched by its id in this second one, so the
  // odd byte has to survive the way between them.
  Process light(box, {"--launcher"}, "launcher-token-0123456789abcdef");
  ASSERT_TRUE(light.Ok("LaunchLauncherItem", {id, false}).is_null());
  EXPECT_TRUE(waitFor(ran)) << "the launcher did not start the file";
}

TEST(LaunchItems, DroppedPaths) {
  Sandbox box;
  WriteFile(box.Dir() / "my tools" / "My.App.sh", "#!/bin/sh\n", true);
  Process p(box);
  EXPECT_EQ(p.Err("AddLauncherPath", {1, "  "}), "路径为空");
  EXPECT_EQ(p.Err("AddLauncherPath", {1, "/no/such/thing"}), "无效路径");
  // One file in three spellings: a URL without a host, one with localhost, and a plain path with
  // blanks around it. In the URLs %20 must become a blank. All must end as the same stored path.
  for (std::string dropped : {"file://" + box.Dir().string() + "/my%20tools/My.App.sh",
                              "file://localhost" + box.Dir().string() + "/my%20tools/My.App.sh",
                              " " + (box.Dir() / "my tools" / "My.App.sh").string() + " "}) {
    int64_t id = p.Ok("AddLauncherPath", {1, dropped}).get<int64_t>();
    json item = ItemByID(p, id);
    EXPECT_EQ(item["path"], "my tools/My.App.sh") << dropped;
    // Only the last extension is cut off: My.App.sh gives My.App.
    EXPECT_EQ(item["title"], "My.App");
  }
}

TEST(LaunchItems, PickersAnswerThroughThePageDialog) {
  Sandbox box;
  WriteFile(box.Dir() / "a.sh", "#!/bin/sh\n", true);
  WriteFile(box.Dir() / "b.sh", "#!/bin/sh\n", true);
  Process p(box);
  // Listening starts before the first picker call, so its dialog event is not missed.
  EventStream events(p);

  // The method answers only once the dialog has been answered, so it runs as a pending call while
  // the test plays the page.
  PendingCall pick(p, "PickLauncherPath");
  auto ev = events.Next("shell:dialog");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)[0]["title"], "选择程序 / 快捷方式");
  // The id from the event ties the answer to its dialog. The chosen path comes back as given,
  // although no such file exists.
  ASSERT_TRUE(p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], "/x/y"}).is_null());
  EXPECT_EQ(pick.Answer()["result"], "/x/y");

  PendingCall files(p, "PickLauncherFiles", {1});
  ev = events.Next("shell:dialog");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)[0]["title"], "添加程序 / 快捷方式");
  // The blank entry between the two files is passed over, so three paths give two ids, in the
  // order of the files.
  ASSERT_TRUE(p.Ok("ShellAnswerDialog",
                   {(*ev)[0]["id"], json::array({(box.Dir() / "a.sh").string(), " ", (box.Dir() / "b.sh").string()})})
                  .is_null());
  json ids = files.Answer()["result"];
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ItemByID(p, ids[1].get<int64_t>())["title"], "b");
}

TEST(LaunchItems, RolanImportThroughTheDialog) {
  Sandbox box;
  const fs::path rolan = box.Dir() / "usb" / "Rolan";
  WriteFile(rolan / "Tools" / "edit.sh", "#!/bin/sh\n", true);
  std::string missing;
  // Seven entries with missing targets are more than the summary lists by name: it shows four and
  // then an ellipsis.
  for (int i = 1; i <= 7; ++i)
    missing +=
        R"(, {"Name": "gone)" + std::to_string(i) + R"(", "TargetPath": "%rp%\\no)" + std::to_string(i) + R"(.exe"})";
  // %rp% stands for the folder that holds Data.json. The entries without a target are not
  // imported, so one working program and seven missing ones make the 8 in the summary; of the two
  // groups only 新组 is new.
  WriteFile(rolan / "Data.json", R"({"默认": [{"Name": "", "TargetPath": "%rp%\\Tools\\edit.sh", "Arguments": " -n "},
      {"Name": "skipped"}], "新组": [{"Name": " ", "TargetPath": ""})" +
                                     missing + "]}");
  // Valid JSON of the wrong shape, so the refusal comes from the check for an object and not from
  // the parser.
  WriteFile(box.Dir() / "bad.json", "[1, 2]");
  Process p(box);
  EventStream events(p);
  ASSERT_EQ(p.Ok("ListLauncherGroups")[0]["name"], "默认");  // the group "默认" exists already
  const int64_t rev = p.Ok("GetLauncherSyncRev").get<int64_t>();

  auto import = [&](const std::string& path) {
    PendingCall call(p, "ImportRolanLauncherFile");
    auto ev = events.Next("shell:dialog");
    EXPECT_TRUE(ev);
    if (!ev) return json();
    EXPECT_EQ((*ev)[0]["title"], "导入 Rolan Data.json");
    EXPECT_TRUE(p.Ok("ShellAnswerDialog", {(*ev)[0]["id"], path}).is_null());
    return call.Answer();
  };
  // An empty path is a dismissed dialog: no error, an empty result and an unchanged revision.
  EXPECT_EQ(import("")["result"], "");
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev);
  EXPECT_EQ(import((box.Dir() / "bad.json").string())["error"],
            "不是有效的 Rolan Data.json：cannot read array as an object of groups");

  std::string summary = import((rolan / "Data.json").string()).value("result", "");
  EXPECT_EQ(summary.rfind("已导入 8 个程序（新建分组 1）；图标 ", 0), 0u) << summary;
  EXPECT_NE(summary.find("；路径失效 7"), std::string::npos) << summary;
  EXPECT_NE(summary.find("。例：gone1（路径失效）、gone2（路径失效）、gone3（路径失效）、gone4（路径失效）"),
            std::string::npos)
      << summary;
  // The ellipsis takes three bytes in UTF-8, so the last three bytes are that one character.
  EXPECT_EQ(summary.substr(summary.size() - 3), "…");
  // The whole import counts as one change, however many items it stores.
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 1);

  json items = p.Ok("ListLauncherItems", {0});
  ASSERT_EQ(items.size(), 8u);
  json edit;
  for (auto& it : items)
    if (it["title"] == "edit") edit = it;
  // The empty name was replaced by the file's name, the working folder is that of the target, and
  // the blanks around -n are gone.
  EXPECT_EQ(edit["path"], "usb/Rolan/Tools/edit.sh");
  EXPECT_EQ(edit["workDir"], "usb/Rolan/Tools");
  EXPECT_EQ(edit["args"], "-n");

  // A failure part-way keeps what was stored and still tells the launcher window: the store
  // refuses the second group.
  {
    auto c = store::sqlite::Connection::Open(box.Store().string());
    ASSERT_TRUE(c.has_value());
    // The trigger is stored in the database itself, so it also applies to the connection of the
    // running program.
    ASSERT_TRUE(
        c->Exec("CREATE TRIGGER refuse_b BEFORE INSERT ON launcher_groups WHEN NEW.name = 'b' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  WriteFile(rolan / "Part.json", R"({"a": [{"Name": "kept", "TargetPath": "%rp%\\Tools\\edit.sh"}],
      "b": [{"Name": "never", "TargetPath": "%rp%\\Tools\\edit.sh"}]})");
  EXPECT_NE(import((rolan / "Part.json").string()).value("error", ""), "");
  // Group a was stored before b was refused, so the failed import still raises the revision by
  // one.
  EXPECT_EQ(p.Ok("GetLauncherSyncRev").get<int64_t>(), rev + 2);
  // The eight items from before and "kept"; "never" was not stored.
  EXPECT_EQ(p.Ok("ListLauncherItems", {0}).size(), 9u);
}

}  // namespace
}  // namespace apitest
