/*
 * Turns one module's rows into a JSON bundle and puts such a bundle back in place of the module's
 * rows. Export reads the lists into a ModuleBundle, which EncodeModuleBundle writes as text.
 * Import decodes and checks the text before it touches the store, then importWithRollback runs
 * applyModuleBundle, which clears the module and saves the records, inside one transaction. The
 * database is acquired again in nested calls, so Acquire has to be re-entrant on one thread. Row
 * ids do not travel: links between records go by name or by host description and are rebuilt on
 * import.
 */
#include "store/backup.h"

#include <ctime>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/json_text.h"
#include "common/text.h"
#include "store/backup_file.h"
#include "store/groups.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

// A bundle is a flat object of lists of flat records; anything deeper is not one of ours.
constexpr size_t kMaxBundleDepth = 16;

// module is the canonical name. It is written into bundles and bound as kind when feature_groups
// is cleared, so changing one would leave old bundles unrecognised and old groups uncleared.
struct ModuleInfo {
  const char* module;
  const char* other;  // the second accepted name
  const char* label;
  const char* table;  // "" for the launcher
  size_t maxBytes;    // the largest bundle text: pictures and icons make the gallery and launcher large
};

constexpr size_t kMiB = 1u << 20;
constexpr ModuleInfo kModules[] = {
    {"remote", "connections", "远程", "connections", 64 * kMiB},
    {"database", "databases", "数据库", "databases", 64 * kMiB},
    {"commands", "favorites", "命令", "favorites", 64 * kMiB},
    {"notes", "note", "记事本", "notes", 128 * kMiB},
    {"gallery", "images", "图库", "gallery_images", kMaxBackupBytes},
    {"bookmarks", "bookmark", "书签", "bookmarks", 64 * kMiB},
    {"passwords", "password", "密码", "web_passwords", 64 * kMiB},
    {"launcher", "launcher", "启动器", "", 256 * kMiB},
};

// Values, keys and containers of one bundle: a few megabytes of "{}," would otherwise become a
// document tree of gigabytes.
constexpr size_t kMaxBundleElements = 2'000'000;

// The values a JSON text holds, counted in one pass without building them: every value but the
// first follows a "[", "{", "," or ":" outside strings. Checked before parsing, so a small file of
// many tiny values never grows into a document tree of gigabytes.
size_t jsonValueCount(std::string_view t) {
  // Starts at 1 for the root. For {"a":1,"b":[2]} the marks { : , : [ add 5, giving 6: the object,
  // two keys, 1, the list and 2. An empty container counts one too many ("{}" gives 2), so the
  // result may be high but not low for valid JSON.
  size_t n = 1;
  bool inString = false, escaped = false;
  for (char c : t) {
    if (inString) {
      // The character after a backslash is skipped, so the quote in "a\",b" does not end the
      // string and the comma behind it is not counted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{' || c == ',' || c == ':') {
      ++n;
    }
  }
  return n;
}

// Matches canonical names only; "favorites" finds nothing here until NormalizeBackupModule has
// made it "commands".
const ModuleInfo* findModule(const std::string& module) {
  for (const auto& m : kModules)
    if (module == m.module) return &m;
  return nullptr;
}

// Local time as RFC 3339 with the offset ("Z" for UTC).
std::string rfc3339Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  // The sign is taken first and the offset made positive, because / and % on a negative number
  // would give negative parts. 19800 seconds give +05:30, -12600 give -03:30.
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{}{}{:02}:{:02}", buf, sign, off / 3600, off % 3600 / 60);
}

// Ids and update times belong to the database the records came from, so they are blanked before
// export.
template <class T>
void clearIdentity(std::vector<T>& records) {
  for (auto& r : records) {
    r.ID = 0;
    r.UpdatedAt.clear();
  }
}

// Takes the listing's result whole, so a list call can be passed straight in and its error comes
// back as the Status.
template <class T>
Status fillRecords(Expected<std::vector<T>> listed, std::vector<T>& into) {
  if (!listed) return tl::unexpected(listed.error());
  into = std::move(*listed);
  clearIdentity(into);
  return {};
}

// ---- Encoding ----

void appendRecord(std::string& out, const Connection& c) { AppendJson(out, c); }

// The general case, through the type's to_json; the plain overloads for Connection, std::string
// and LauncherItemBackup win over it. Invalid UTF-8 in a record is replaced, where the default
// handler of dump would throw and lose the export.
template <class T>
void appendRecord(std::string& out, const T& r) {
  json j = r;
  out += j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void appendRecord(std::string& out, const std::string& s) { pellmor::AppendJsonString(out, s); }

void appendRecord(std::string& out, const LauncherItemBackup& i) {
  pellmor::JsonObjectWriter w(out);
  w("groupName", i.GroupName);
  w("title", i.Title);
  w("path", i.Path);
  w("args", i.Args);
  w("workDir", i.WorkDir);
  if (!i.IconCache.empty()) w("iconCache", i.IconCache);
  w("sort", i.Sort);
}

// Writes its own leading comma, so a field must already stand in the object before the first call.
// An empty list leaves no key, which readList takes as an empty list again.
template <class T>
void appendList(std::string& out, const char* key, const std::vector<T>& list) {
  if (list.empty()) return;
  out += ',';
  pellmor::AppendJsonString(out, key);
  out += ":[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    appendRecord(out, list[i]);
  }
  out += ']';
}

// ---- Decoding ----

Expected<std::string> textField(const json& j, const char* key) {
  // Missing and null both read as empty text; only a value of another type is an error.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(fmt::format("字段 {} 应为文本", key));
  return it->get<std::string>();
}

// Reads the list under key, record by record; each element is released once read, so the parsed
// tree shrinks while the records grow.
template <class T, class Read>
Status readList(json& j, const char* key, std::vector<T>& into, Read&& read) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) return Fail(fmt::format("字段 {} 应为列表", key));
  into.reserve(it->size());
  for (auto& e : *it) {
    auto r = read(e);
    // Records read so far are already in into, so its size plus one is the position counted from
    // 1: a failure after two good records names item 3.
    if (!r) return Fail(fmt::format("字段 {} 的第 {} 项: {}", key, into.size() + 1, r.error().message));
    into.push_back(std::move(*r));
    e = nullptr;
  }
  return {};
}

// The type test gives a stray number or text a plain message, to which readList adds the field and
// position.
template <class T>
Expected<T> readRecord(const json& e) {
  if (!e.is_object()) return Fail("应为对象");
  return e.get<T>();
}

Expected<std::string> readGroupName(const json& e) {
  if (!e.is_string()) return Fail("应为文本");
  return e.get<std::string>();
}

Expected<LauncherItemBackup> readLauncherItem(const json& e) {
  if (!e.is_object()) return Fail("应为对象");
  LauncherItemBackup i;
  i.GroupName = pellmor::JsonText(e, "groupName");
  i.Title = pellmor::JsonText(e, "title");
  i.Path = pellmor::JsonText(e, "path");
  i.Args = pellmor::JsonText(e, "args");
  i.WorkDir = pellmor::JsonText(e, "workDir");
  i.IconCache = pellmor::JsonText(e, "iconCache");
  i.Sort = pellmor::JsonInt(e, "sort");
  return i;
}

Expected<ModuleBundle> decodeBundle(std::string text) {
  // Depth and element count are tested on the raw text, because after json::parse the memory they
  // are meant to limit would already be in use.
  if (!pellmor::JsonNestingWithin(text, kMaxBundleDepth)) return Fail("嵌套层数过多");
  if (jsonValueCount(text) > kMaxBundleElements)
    return Fail("元素超过 " + std::to_string(kMaxBundleElements) + " 个，已停止");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return Fail(e.what());
  }
  // Swapping with an empty string gives the buffer back at once, which clear() need not do. The
  // text can be hundreds of megabytes and is not needed once the tree exists.
  std::string().swap(text);
  if (!j.is_object()) return Fail("应为 JSON 对象");

  ModuleBundle b;
  // Without this field PellmorExport stays 0, which ImportModuleBundle refuses. A number written
  // as 1.0 is not an integer here and fails.
  if (auto it = j.find("pellmorExport"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Fail("字段 pellmorExport 应为整数");
    b.PellmorExport = it->get<int64_t>();
  }
  auto module = textField(j, "module");
  if (!module) return tl::unexpected(module.error());
  b.Module = std::move(*module);
  auto at = textField(j, "exportedAt");
  if (!at) return tl::unexpected(at.error());
  b.ExportedAt = std::move(*at);

  // The lists are read whatever module the bundle names; applyModuleBundle later picks those of
  // its module. The first bad record ends the decoding, before the store has been touched.
  Status s;
  if (s = readList(j, "groups", b.Groups, readGroupName); !s) return tl::unexpected(s.error());
  if (s = readList(j, "connections", b.Connections, readRecord<Connection>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "databases", b.Databases, readRecord<Database>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "tunnelHosts", b.TunnelHosts, readRecord<TunnelHostRef>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "favorites", b.Favorites, readRecord<Favorite>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "notes", b.Notes, readRecord<Note>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "gallery", b.Gallery, readRecord<GalleryImage>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "bookmarks", b.Bookmarks, readRecord<Bookmark>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "passwords", b.Passwords, readRecord<WebPassword>); !s) return tl::unexpected(s.error());
  if (s = readList(j, "launcherGroups", b.LauncherGroups, readRecord<LauncherGroup>); !s)
    return tl::unexpected(s.error());
  if (s = readList(j, "launcherItems", b.LauncherItems, readLauncherItem); !s) return tl::unexpected(s.error());
  if (auto it = j.find("launcherPrefs"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("字段 launcherPrefs 应为对象");
    b.Prefs = it->get<LauncherPrefs>();
  }
  return b;
}

// ---- Applying ----

template <class T, class Save>
ApplyResult insertAll(DB& db, const std::vector<T>& records, Save save) {
  // Stops at the first failing save and returns its error; the caller's transaction undoes the
  // records already inserted. The copy leaves the bundle unchanged, and the zeroed ID keeps a
  // number found in the file from reaching save.
  ApplyResult r;
  for (const T& rec : records) {
    T copy = rec;
    copy.ID = 0;
    if (auto id = save(db, std::move(copy)); !id) {
      r.status = tl::unexpected(id.error());
      return r;
    }
    ++r.inserted;
  }
  return r;
}

// Rebuilds groups first and items second, since an item needs its group's new id. ids maps the
// cleaned group name to that id and is the only link between the two lists.
ApplyResult applyLauncher(DB& db, const ModuleBundle& b) {
  ApplyResult r;
  auto fail = [&](const pellmor::Error& e) {
    r.status = tl::unexpected(e);
    return r;
  };
  std::map<std::string, int64_t> ids;
  // Used for groups and items alike, so " Tools " and "Tools" meet under one key and a blank name
  // means the default group.
  auto nameOf = [](const std::string& n) {
    std::string t = pellmor::Trim(n);
    return t.empty() ? std::string(kDefaultGroup) : t;
  };
  for (const auto& g : b.LauncherGroups) {
    auto id = SaveLauncherGroup(db, LauncherGroup{0, g.Name, g.Sort});
    if (!id) return fail(id.error());
    ids[nameOf(g.Name)] = *id;
  }
  // A bundle without groups still gets the default one, so items with a blank group name have a
  // place to go.
  if (b.LauncherGroups.empty()) {
    auto id = EnsureDefaultLauncherGroup(db);
    if (!id) return fail(id.error());
    ids[kDefaultGroup] = *id;
  }
  for (const auto& i : b.LauncherItems) {
    const std::string name = nameOf(i.GroupName);
    auto found = ids.find(name);
    // An item may name a group that the bundle does not list. It is created on first sight with
    // the number of known names as its sort, so 3 when three are known, and kept in ids for the
    // items that follow.
    if (found == ids.end()) {
      auto id = SaveLauncherGroup(db, LauncherGroup{0, name, static_cast<int64_t>(ids.size())});
      if (!id) return fail(id.error());
      found = ids.emplace(name, *id).first;
    }
    LauncherItem item;
    item.GroupID = found->second;
    item.Title = i.Title;
    item.Path = i.Path;
    item.Args = i.Args;
    item.WorkDir = i.WorkDir;
    item.IconCache = i.IconCache;
    item.Sort = i.Sort;
    if (auto id = SaveLauncherItem(db, std::move(item)); !id) return fail(id.error());
    ++r.inserted;
  }
  // clearModuleData leaves the preferences alone, so a bundle without them keeps the stored ones.
  if (b.Prefs) (void)SaveLauncherPrefs(db, *b.Prefs);
  BumpLauncherSyncRev(db);
  return r;
}

}  // namespace

// Trims and lowers the text before comparing, so " Favorites " becomes "commands". Both the
// caller's module and the one named in a file pass through here, which makes them comparable.
Expected<std::string> NormalizeBackupModule(const std::string& module) {
  const std::string m = pellmor::ToLowerAscii(pellmor::Trim(module));
  for (const auto& info : kModules)
    if (m == info.module || m == info.other) return std::string(info.module);
  return Fail("不支持的备份模块: " + module);
}

std::string BackupModuleLabel(const std::string& module) {
  const ModuleInfo* info = findModule(module);
  return info ? info->label : "";
}

size_t MaxBundleBytes(const std::string& module) {
  const ModuleInfo* info = findModule(module);
  return info ? info->maxBytes : 0;
}

// Collects the module's lists under one acquisition. A failed listing of records returns its error
// instead of a partial bundle.
Expected<ModuleBundle> ExportModuleBundle(DB& db, const std::string& module) {
  auto m = NormalizeBackupModule(module);
  if (!m) return tl::unexpected(m.error());
  ModuleBundle b;
  b.PellmorExport = 1;
  b.Module = *m;
  b.ExportedAt = rfc3339Now();
  // Held for all lists, so no other thread of this process writes in between.
  auto c = db.Acquire();
  // The launcher keeps its groups in a table of its own, with a sort order, and exports them
  // further down.
  if (*m != "launcher") b.Groups = ListFeatureGroups(db, *m).value_or(std::vector<std::string>{});
  Status s;
  if (*m == "remote")
    s = fillRecords(ListConnections(db), b.Connections);
  else if (*m == "database") {
    auto profiles = ListDatabases(db);
    // The hosts have to be collected first: the next statement moves the profiles away and blanks
    // their ids.
    if (profiles) b.TunnelHosts = TunnelHostsOf(db, *profiles);
    s = fillRecords(std::move(profiles), b.Databases);
  } else if (*m == "commands")
    s = fillRecords(ListFavorites(db), b.Favorites);
  else if (*m == "notes")
    s = fillRecords(ListNotes(db), b.Notes);
  else if (*m == "gallery")
    s = fillRecords(ListGalleryImagesFull(db), b.Gallery);
  else if (*m == "bookmarks")
    s = fillRecords(ListBookmarks(db), b.Bookmarks);
  else if (*m == "passwords")
    s = fillRecords(ListWebPasswords(db), b.Passwords);
  if (!s) return tl::unexpected(s.error());
  if (*m == "launcher") {
    auto groups = ListLauncherGroups(db);
    if (!groups) return tl::unexpected(groups.error());
    // Items hold a group id, which will differ after an import, so it is swapped for the name. An
    // id without a group becomes "", which applyLauncher turns into the default group.
    std::map<int64_t, std::string> names;
    for (const auto& g : *groups) {
      names[g.ID] = g.Name;
      b.LauncherGroups.push_back(LauncherGroup{0, g.Name, g.Sort});
    }
    auto items = ListLauncherItems(db, 0);
    if (!items) return tl::unexpected(items.error());
    for (auto& i : *items) {
      auto name = names.find(i.GroupID);
      b.LauncherItems.push_back(LauncherItemBackup{name == names.end() ? std::string() : name->second,
                                                   std::move(i.Title), std::move(i.Path), std::move(i.Args),
                                                   std::move(i.WorkDir), std::move(i.IconCache), i.Sort});
    }
    b.Prefs = GetLauncherPrefs(db);
  }
  return b;
}

std::string EncodeModuleBundle(const ModuleBundle& b) {
  // Pictures make up nearly all of a large bundle: room for them at once spares the copies of a
  // string that doubles as it grows.
  size_t pictures = 0;
  // The 256 bytes stand for a picture's remaining fields and punctuation. This is only an
  // estimate: the string still grows if it falls short.
  for (const auto& g : b.Gallery) pictures += g.Data.size() + g.Thumb.size() + g.Name.size() + 256;
  std::string out;
  out.reserve(pictures + 4096);
  // Written by hand because a json object would sort its keys and hold a second copy of the
  // pictures. The first field has no comma before it; the later ones bring their own.
  out += "{\"pellmorExport\":" + std::to_string(b.PellmorExport) + ",\"module\":";
  pellmor::AppendJsonString(out, b.Module);
  out += ",\"exportedAt\":";
  pellmor::AppendJsonString(out, b.ExportedAt);
  appendList(out, "groups", b.Groups);
  appendList(out, "connections", b.Connections);
  appendList(out, "databases", b.Databases);
  appendList(out, "tunnelHosts", b.TunnelHosts);
  appendList(out, "favorites", b.Favorites);
  appendList(out, "notes", b.Notes);
  appendList(out, "gallery", b.Gallery);
  appendList(out, "bookmarks", b.Bookmarks);
  appendList(out, "passwords", b.Passwords);
  appendList(out, "launcherGroups", b.LauncherGroups);
  appendList(out, "launcherItems", b.LauncherItems);
  if (b.Prefs) {
    out += ",\"launcherPrefs\":";
    appendRecord(out, *b.Prefs);
  }
  out += '}';
  return out;
}

// The module name, the text, the export mark and the module match are checked in this order, and
// only then does the transaction begin, so a wrong file costs no change to the store.
Expected<int64_t> ImportModuleBundle(DB& db, std::string text, const std::string& module) {
  auto want = NormalizeBackupModule(module);
  if (!want) return tl::unexpected(want.error());
  // Moved in, so that decodeBundle holds the only copy and can free it after parsing.
  auto b = decodeBundle(std::move(text));
  if (!b) return Fail("无法解析备份文件: " + b.error().message);
  if (b->PellmorExport <= 0) return Fail("不是Pellmor模块备份文件");
  auto got = NormalizeBackupModule(b->Module);
  if (!got) return tl::unexpected(got.error());
  // Both sides are canonical here: a file marked "favorites" is accepted for "commands".
  if (*got != *want)
    return Fail(
        fmt::format("备份模块不匹配：文件是「{}」，当前是「{}」", BackupModuleLabel(*got), BackupModuleLabel(*want)));
  return importWithRollback(db, [&] { return applyModuleBundle(db, *b, *got); });
}

// Holds the connection from before the transaction begins until it has ended, so the saves made by
// apply fall inside it. apply reports failure through status; inserted is used only after a
// successful commit.
Expected<int64_t> importWithRollback(DB& db, const std::function<ApplyResult()>& apply) {
  auto c = db.Acquire();
  auto tx = sqlite::Transaction::Begin(*c, true);
  if (!tx) return tl::unexpected(tx.error());
  ApplyResult r = apply();
  // A failed commit replaces the status and so takes the same path to the rollback as a failed
  // apply.
  if (r.status) r.status = tx->Commit();
  if (r.status) return r.inserted;
  // A rollback that fails too gets its own message with both causes, since the text below promises
  // that the old data is back.
  if (auto undone = tx->Rollback(); !undone)
    return Fail(fmt::format("导入失败：{}；自动恢复原数据时也出错（{}），请勿改动数据并重新导入原备份",
                            r.status.error().message, undone.error().message));
  return Fail("导入失败，已恢复导入前的原数据。原因：" + r.status.error().message);
}

// Expects a canonical module name and an open transaction around it: it deletes first and returns
// at the first failing save, leaving the undoing to importWithRollback.
ApplyResult applyModuleBundle(DB& db, const ModuleBundle& b, const std::string& module) {
  ApplyResult r;
  // Profiles that go through a host being replaced follow it to its restored copy.
  Expected<std::vector<TunnelHostRef>> relink = std::vector<TunnelHostRef>{};
  // Has to be read before the clear, while the connections the profiles point to still exist.
  if (module == "remote") relink = HostsUsedByProfiles(db);
  if (!relink) {
    r.status = tl::unexpected(relink.error());
    return r;
  }
  if (auto s = clearModuleData(db, module); !s) {
    r.status = s;
    return r;
  }
  if (module == "launcher") return applyLauncher(db, b);
  for (const auto& g : b.Groups) (void)EnsureFeatureGroup(db, module, g);
  if (module == "remote") {
    r = insertAll(db, b.Connections, SaveConnection);
    // Only now do the restored hosts have their new ids, so relinking cannot come earlier.
    if (r.status) r.status = RelinkProfiles(db, *relink);
    return r;
  }
  if (module == "database") {
    // A copy, because ResolveTunnelHosts changes the profiles to fit the hosts of this store and
    // the bundle is const.
    std::vector<Database> profiles = b.Databases;
    ResolveTunnelHosts(db, b.TunnelHosts, profiles);
    return insertAll(db, profiles, SaveDatabase);
  }
  if (module == "commands") return insertAll(db, b.Favorites, SaveFavorite);
  if (module == "notes") return insertAll(db, b.Notes, SaveNote);
  if (module == "gallery") return insertAll(db, b.Gallery, SaveGalleryImage);
  if (module == "bookmarks") return insertAll(db, b.Bookmarks, SaveBookmark);
  // Only "passwords" is left at this point: clearModuleData has already refused names outside
  // kModules.
  return insertAll(db, b.Passwords, SaveWebPassword);
}

Status clearModuleData(DB& db, const std::string& module) {
  const ModuleInfo* info = findModule(module);
  if (!info) return Fail("不支持的模块: " + module);
  auto c = db.Acquire();
  // Must return here: the launcher's table is "", which would make a broken DELETE below, and its
  // groups are not in feature_groups.
  if (module == "launcher") return c->Exec("DELETE FROM launcher_items; DELETE FROM launcher_groups");
  // table is a constant of this file, never the caller's text.
  if (auto s = c->Exec(std::string("DELETE FROM ") + info->table); !s) return s;
  // feature_groups is shared by the modules, so only rows of this kind go. The kind is the module
  // name, not the table: "commands" clears the table favorites but the kind "commands".
  auto st = c->Prepare("DELETE FROM feature_groups WHERE kind = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(std::string(info->module));
  return st->Run();
}

}  // namespace store
