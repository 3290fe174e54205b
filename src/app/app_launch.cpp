/*
 * Turns dropped, picked and imported paths into stored launcher items, and starts items or shows
 * their folders. Added paths go to LauncherMethods::SaveLauncherItem, which calls back into
 * saveLauncherItemPipeline here, so shortcuts, icons, titles and portable paths are settled in one
 * place. The Rolan import writes to the store directly and sends one change notice at the end.
 * Dialogs run outside App::withStore, with the lock checked before each. Launching reads the item
 * through launchInfo and acts on that copy once withStore has returned.
 */
#include "app/app_launch.h"

#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/app_dock.h"
#include "app/app_snapshot.h"
#include "common/text.h"
#include "launcher/icons.h"
#include "launcher/launch.h"
#include "launcher/portable.h"
#include "launcher/rolan.h"
#include "launcher/shortcut.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "remote/terminal.h"
#include "store/settings.h"

namespace app {

using pellmor::Fail;
using pellmor::Trim;

namespace {

const std::vector<shell::DialogFilter> kProgramFilters = {
    {"可执行与快捷方式", "*.exe;*.lnk;*.bat;*.cmd;*.msc;*.desktop;*.sh;*.AppImage"}, {"所有文件", "*.*"}};
const std::vector<shell::DialogFilter> kRolanFilters = {{"Rolan Data.json", "*.json"}, {"所有文件", "*.*"}};

// The placeholder counts as blank, so an item saved under it can still get a title from its path.
bool isPlaceholderTitle(const std::string& title) {
  std::string t = Trim(title);
  return t.empty() || t == launcher::kPlaceholderTitle;
}

// Whether a text went through the snapshot's JSON with bytes that are not UTF-8 (a file name of
// another encoding), which it carries as U+FFFD.
bool lostBytes(const store::LauncherItem& item) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  // Only the texts a launch uses are checked; a damaged title does not force a read from the
  // store.
  for (const std::string* text : {&item.Path, &item.Args, &item.WorkDir})
    if (text->find(kReplacement) != std::string::npos) return true;
  return false;
}

// What a launch needs of an item: path, arguments, working folder; nothing when it cannot be read.
// The launcher process takes it from the snapshot when that holds the item as it was stored;
// otherwise from the store, which keeps every byte.
std::optional<store::LauncherItem> launchInfo(App& app, store::DB& db, int64_t id) {
  if (app.LauncherMode())
    if (auto item = SnapshotLauncherItem(id); item && !lostBytes(*item)) return item;
  auto item = store::GetLauncherItem(db, id);
  if (!item) return std::nullopt;
  return std::move(*item);
}

// A dropped text as a path: file:// URIs lose the scheme and an explicit localhost and have their
// escapes decoded; anything else is taken as it is.
std::string droppedPath(std::string text) {
  if (!pellmor::StartsWith(text, "file://")) return text;
  text = text.substr(7);
  if (pellmor::StartsWith(pellmor::ToLowerAscii(text.substr(0, 10)), "localhost/")) text = text.substr(9);
  std::string out;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape is decoded only when two hex digits follow, so "%41" gives 4 * 16 + 1 = 65, "A",
    // while "%zz" or a "%" at the end is copied as it stands. Decoding byte by byte lets the parts
    // of a multi-byte character join up again in the output.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      // Passes the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A desktop entry's program that needs a terminal (Terminal=true) becomes the user's terminal
// (the one chosen in the settings, else the first found) running it with its arguments.
Status runInTerminal(store::DB& db, launcher::ShortcutEntry& e) {
  auto chosen = store::ReadSettingOr(db, store::setting::kTerminalProgram, "");
  if (!chosen) return tl::unexpected(chosen.error());
  auto terminal = remote::FindTerminal(*chosen);
  if (!terminal) return tl::unexpected(terminal.error());
  auto words = remote::TerminalArgs(*terminal, {e.Path});
  if (!words) return tl::unexpected(words.error());
  std::string args;
  for (const auto& word : *words) {
    if (!args.empty()) args += ' ';
    // The words are joined into one argument string, so a word with a blank is quoted to stay one
    // argument: /opt/my app/run becomes "/opt/my app/run".
    args += word.find_first_of(" \t") != std::string::npos ? "\"" + word + "\"" : word;
  }
  // The entry's arguments are already one string in argument form and are appended without more
  // quoting.
  if (!e.Args.empty()) args += " " + e.Args;
  // Done last: the program's own path had to go into the terminal's words before it is replaced
  // here.
  e.Path = platform::FindOnPath(*terminal);
  e.Args = std::move(args);
  return {};
}

}  // namespace

Expected<int64_t> saveLauncherItemPipeline(store::DB& db, store::LauncherItem item) {
  // A new item or one without an icon always has its icon read; the checks below add the cases
  // where a given icon may belong to another file.
  bool extract = item.ID == 0 || Trim(item.IconCache).empty();
  if (item.ID != 0) {
    auto old = store::GetLauncherItem(db, item.ID);
    // Both sides are resolved first, so the relative and the absolute form of one path count as
    // the same target and do not cost a new extraction.
    if (old && launcher::ResolveBesideExe(old->Path) != launcher::ResolveBesideExe(item.Path)) {
      extract = true;
      item.IconCache.clear();
    }
  }
  if (!Trim(item.Path).empty()) {
    const std::string resolved = launcher::ResolveBesideExe(item.Path);
    const bool shortcut = launcher::IsShortcutPath(resolved);
    auto e = launcher::ExpandShortcutEntry(resolved, item.Title, item.Args, item.WorkDir);
    // A shortcut whose expansion still yields its own path counts as not expanded and is stored as
    // a plain path.
    const bool expanded = shortcut && platform::CleanPath(e.Path) != platform::CleanPath(resolved);
    if (expanded) extract = true;
    // A desktop entry's Icon= names the program's icon; the program file itself carries none.
    const std::string iconSource = expanded && launcher::IsDesktopEntryPath(resolved) ? resolved : e.Path;
    // The icon source is copied before this step, because runInTerminal points e.Path at the
    // terminal, whose icon would otherwise be taken for the program's.
    if (e.Terminal)
      if (auto st = runInTerminal(db, e); !st) return tl::unexpected(st.error());
    item.Path = launcher::RelToExe(e.Path);
    item.Title = std::move(e.Title);
    item.Args = std::move(e.Args);
    item.WorkDir = std::move(e.WorkDir);
    // The last test reads the icon again even when one is cached, for paths that
    // preferHostIconPath answers with a path.
    if (extract || Trim(item.IconCache).empty() || !launcher::preferHostIconPath(e.Path).empty())
      item.IconCache = launcher::FileIconDataURLEx(iconSource, "");
    // Comes after the expansion, so a name found in the shortcut wins over one made from the file
    // name.
    if (isPlaceholderTitle(item.Title)) item.Title = launcher::SuggestTitleFromPath(e.Path);
  }
  // Stands outside the path block, so the working folder of an item without a path is made
  // portable too.
  if (!Trim(item.WorkDir).empty()) item.WorkDir = launcher::RelToExe(launcher::ResolveBesideExe(item.WorkDir));
  return store::SaveLauncherItem(db, std::move(item));
}

Expected<int64_t> LaunchMethods::AddLauncherPath(int64_t groupID, std::string text) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  text = Trim(text);
  if (text.empty()) return Fail("路径为空");
  const std::string path = droppedPath(text);
  const std::string resolved = launcher::ResolveBesideExe(path);
  // Tests the resolved form, since a relative path is meant from the program's folder and not from
  // the current directory.
  if (resolved.empty() || !platform::FileExists(resolved)) return Fail("无效路径");
  store::LauncherItem item;
  item.GroupID = groupID;
  // A shortcut gets its own name in the save (a desktop entry's Name, else its file name).
  if (!launcher::IsShortcutPath(resolved)) {
    item.Title = platform::IsDirectory(resolved) ? platform::BaseName(resolved) : launcher::SuggestTitleFromPath(path);
    // The title is never left empty here: resolved was checked above and serves as the last
    // choice.
    if (item.Title.empty()) item.Title = resolved;
  }
  // Handed on unresolved; the pipeline resolves it again and stores it in portable form.
  item.Path = path;
  return data_.SaveLauncherItem(std::move(item));
}

// Only returns the chosen path and stores nothing. A cancelled dialog gives an empty list, which
// becomes "" and not an error.
Expected<std::string> LaunchMethods::PickLauncherPath() {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("未就绪");
  auto picked = ctx->Dialog(shell::DialogKind::OpenFile, "选择程序 / 快捷方式", "", kProgramFilters);
  if (!picked) return tl::unexpected(picked.error());
  return picked->empty() ? std::string() : picked->front();
}

Expected<std::string> LaunchMethods::PickLauncherFolder() {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("未就绪");
  auto picked = ctx->Dialog(shell::DialogKind::OpenFolder, "选择工作目录", "", {});
  if (!picked) return tl::unexpected(picked.error());
  return picked->empty() ? std::string() : picked->front();
}

// Each file is saved by its own call, so one that fails is left out and the others stay. The
// returned ids can therefore be fewer than the files picked.
Expected<std::vector<int64_t>> LaunchMethods::PickLauncherFiles(int64_t groupID) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("未就绪");
  auto picked = ctx->Dialog(shell::DialogKind::OpenFiles, "添加程序 / 快捷方式", "", kProgramFilters);
  if (!picked) return tl::unexpected(picked.error());
  std::vector<int64_t> ids;
  for (const auto& path : *picked) {
    if (Trim(path).empty()) continue;
    store::LauncherItem item;
    item.GroupID = groupID;
    // A shortcut's title stays blank so that its expansion can supply the name.
    if (!launcher::IsShortcutPath(path)) item.Title = launcher::SuggestTitleFromPath(path);
    item.Path = path;
    if (auto id = data_.SaveLauncherItem(std::move(item))) ids.push_back(*id);
  }
  return ids;
}

// The lock is checked by withStore. Its result has two levels: an error when the store could not
// be used, and an empty optional when launchInfo found no item.
Status LaunchMethods::LaunchLauncherItem(int64_t id, bool asAdmin) {
  // The launcher window must not slide away while the started program comes up.
  if (app_.LauncherMode()) pauseEdgeHide(std::chrono::seconds(2));
  auto info = app_.withStore(
      [&](store::DB& db) -> Expected<std::optional<store::LauncherItem>> { return launchInfo(app_, db, id); });
  if (!info) return tl::unexpected(info.error());
  if (!*info) return Fail("条目不存在");
  const auto& item = **info;
  return launcher::LaunchPortable(item.Path, item.Args, item.WorkDir, asAdmin);
}

Status LaunchMethods::OpenLauncherItemFolder(int64_t id) {
  auto info = app_.withStore(
      [&](store::DB& db) -> Expected<std::optional<store::LauncherItem>> { return launchInfo(app_, db, id); });
  if (!info) return tl::unexpected(info.error());
  if (!*info) return Fail("条目不存在");
  return launcher::OpenPathInExplorer((*info)->Path);
}

Expected<std::string> LaunchMethods::ImportRolanLauncherFile() {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("未就绪");
  auto picked = ctx->Dialog(shell::DialogKind::OpenFile, "导入 Rolan Data.json", "", kRolanFilters);
  if (!picked) return tl::unexpected(picked.error());
  // "" tells the page that nothing was chosen, so it can stay quiet.
  if (picked->empty() || Trim(picked->front()).empty()) return std::string();
  auto entries = launcher::ReadRolanDataFile(picked->front());
  if (!entries) return tl::unexpected(entries.error());
  if (entries->empty()) return Fail("没有可导入的程序");

  // Each entry handled adds to exactly one of icons, noIcon and invalid. imported is counted
  // apart, after the save, so it can be lower than their sum.
  int imported = 0, newGroups = 0, icons = 0, noIcon = 0, invalid = 0;
  std::vector<std::string> examples;
  auto example = [&examples](const std::string& title, const char* why) {
    // Five samples are enough for a short notice; further ones are only counted.
    if (examples.size() >= 5) return;
    std::string t = Trim(title);
    examples.push_back((t.empty() ? std::string(launcher::kPlaceholderTitle) : t) + "（" + why + "）");
  };
  // withStore checks the lock again: the dialog may have stayed open until the program locked.
  auto done = app_.withStore([&](store::DB& db) -> Status {
    // Group ids by name, so the store is asked once for each distinct group and not for every
    // entry.
    std::map<std::string, int64_t> groupIDs;
    // Many entries may name one large program: its icon is read once.
    std::map<std::pair<std::string, std::string>, std::string> iconOf;
    for (const auto& e : *entries) {
      // Extracting many icons can take long, so shutdown is looked for before each entry.
      if (platform::StopRequested()) return Fail("程序正在退出，已停止导入");
      auto known = groupIDs.find(e.Group);
      if (known == groupIDs.end()) {
        // Looked up before it is ensured: afterwards a new group could not be told from an old
        // one. An id of 0 means it did not exist yet.
        auto found = store::FindLauncherGroupIDByName(db, e.Group);
        if (!found) return tl::unexpected(found.error());
        auto ensured = store::EnsureLauncherGroupByName(db, e.Group);
        if (!ensured) return tl::unexpected(ensured.error());
        if (*found == 0) ++newGroups;
        known = groupIDs.emplace(e.Group, *ensured).first;
      }
      const std::string path = launcher::ResolveBesideExe(e.Path);
      std::string workDir = Trim(e.WorkDir);
      // Without a working folder of its own, the entry starts in the folder of its program.
      if (workDir.empty() && !path.empty()) workDir = platform::DirName(path);
      std::string icon;
      // An entry with an empty or dead path is still stored, only without an icon; the user learns
      // of it from the summary.
      if (path.empty()) {
        ++invalid;
        example(e.Title, "路径空");
      } else if (!platform::FileExists(path)) {
        ++invalid;
        example(e.Title, "路径失效");
      } else {
        // The icon location is part of the key because two entries may show different icons of one
        // program. An empty result is kept as well, so an unreadable file is tried once, yet every
        // entry using it counts in noIcon.
        auto [cached, fresh] = iconOf.try_emplace({path, e.IconLocation});
        if (fresh) cached->second = launcher::FileIconDataURLEx(path, e.IconLocation);
        // Copied, not moved, as later entries may need the cached text.
        icon = cached->second;
        if (icon.empty()) {
          ++noIcon;
          example(e.Title, "无图标");
        } else {
          ++icons;
        }
      }
      store::LauncherItem item;
      item.GroupID = known->second;
      item.Title = e.Title;
      item.Path = launcher::RelToExe(path);
      item.Args = e.Args;
      item.WorkDir = launcher::RelToExe(launcher::ResolveBesideExe(workDir));
      item.IconCache = std::move(icon);
      // Goes past saveLauncherItemPipeline, so shortcuts are kept unexpanded and no notice is sent
      // per item. An entry that fails to save is left uncounted and the loop goes on.
      if (store::SaveLauncherItem(db, std::move(item))) ++imported;
    }
    return {};
  });
  // Items stored before a failure stay, so the launcher window must hear of them either way.
  if (imported > 0) app_.emitLauncherChanged();
  if (!done) return tl::unexpected(done.error());
  if (imported == 0) return Fail("导入失败，没有写入任何程序");
  std::string summary = fmt::format("已导入 {} 个程序（新建分组 {}）；图标 {}", imported, newGroups, icons);
  if (invalid > 0) summary += fmt::format("；路径失效 {}", invalid);
  if (noIcon > 0) summary += fmt::format("；读不到图标 {}", noIcon);
  if (!examples.empty()) {
    summary += "。例：";
    for (size_t i = 0; i < examples.size(); ++i) summary += (i ? "、" : "") + examples[i];
    // Every problem calls example once, so the two counts add up to the samples offered: with 4
    // invalid paths and 3 missing icons, 5 of 7 are shown and the ellipsis marks the rest.
    if (static_cast<int>(examples.size()) < invalid + noIcon) summary += "…";
  }
  return summary;
}

// The method's name is also its registered name, so renaming a method changes what callers must
// ask for.
#define PELLMOR_BIND_LAUNCH(method) registry.Bind(#method, &m, &LaunchMethods::method)

void BindLaunch(shell::Registry& registry, LaunchMethods& m) {
  PELLMOR_BIND_LAUNCH(AddLauncherPath);
  PELLMOR_BIND_LAUNCH(PickLauncherPath);
  PELLMOR_BIND_LAUNCH(PickLauncherFolder);
  PELLMOR_BIND_LAUNCH(PickLauncherFiles);
  PELLMOR_BIND_LAUNCH(LaunchLauncherItem);
  PELLMOR_BIND_LAUNCH(OpenLauncherItemFolder);
  PELLMOR_BIND_LAUNCH(ImportRolanLauncherFile);
}

#undef PELLMOR_BIND_LAUNCH

}  // namespace app
