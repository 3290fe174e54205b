#pragma once
// The launcher's tables: groups (the tabs of the launcher window), items (things to start) and a
// key/value table of window preferences that also carries the launcher's sync revision.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"
#include "store/db.h"

namespace store {

inline constexpr const char* kUnnamed = "未命名";
inline constexpr const char* kKeepOneGroup = "至少保留一个分组";

struct LauncherGroup {
  int64_t ID = 0;
  std::string Name;
  int64_t Sort = 0;
};

struct LauncherItem {
  int64_t ID = 0;
  int64_t GroupID = 0;
  std::string Title;
  std::string Path;
  std::string Args;
  std::string WorkDir;
  std::string IconCache;  // a data URL, or ""
  int64_t Sort = 0;
  std::string UpdatedAt;
};

struct LauncherPrefs {
  int64_t IconSize = 32;
  int64_t Columns = 0;  // 0: automatic
  std::string LayoutMode = "row";
  std::string Skin = "blue";
  int64_t Opacity = 100;
  bool TopMost = false;
  bool EdgeHide = true;
  bool RoundCorner = true;
  int64_t WinX = 0;
  int64_t WinY = 0;
  int64_t WinW = 0;
  int64_t WinH = 0;
  int64_t SyncRev = 0;
};

// Missing keys and values of the wrong type read as zero values (LauncherPrefs: as the defaults).
void to_json(nlohmann::json& j, const LauncherGroup& g);
void from_json(const nlohmann::json& j, LauncherGroup& g);
void to_json(nlohmann::json& j, const LauncherItem& i);
void from_json(const nlohmann::json& j, LauncherItem& i);
void to_json(nlohmann::json& j, const LauncherPrefs& p);
void from_json(const nlohmann::json& j, LauncherPrefs& p);

// "dark", "gray", "teal", "orange" or "purple" after trimming and lower-casing; anything else "blue".
[[nodiscard]] std::string NormalizeLauncherSkin(std::string_view skin);
// The trimmed value when it is a data URL of a raster picture of 1 to 512 KiB; else "".
[[nodiscard]] std::string sanitizeIconCache(std::string_view icon);

// The first group by (sort, id); a group "默认" with sort 0 is created when there is none.
[[nodiscard]] Expected<int64_t> EnsureDefaultLauncherGroup(DB& db);
// Never empty on success.
[[nodiscard]] Expected<std::vector<LauncherGroup>> ListLauncherGroups(DB& db);
// The first group of exactly that (trimmed) name, else 0.
[[nodiscard]] Expected<int64_t> FindLauncherGroupIDByName(DB& db, const std::string& name);
[[nodiscard]] Expected<int64_t> EnsureLauncherGroupByName(DB& db, const std::string& name);
// Id 0 inserts (a sort of 0 or less goes after the last group); else updates name and sort.
[[nodiscard]] Expected<int64_t> SaveLauncherGroup(DB& db, LauncherGroup g);
// Moves the group's items into the first other group; the last group stays ("至少保留一个分组").
[[nodiscard]] Status DeleteLauncherGroup(DB& db, int64_t id);
// Group at position i gets sort i; all or nothing.
[[nodiscard]] Status ReorderLauncherGroups(DB& db, const std::vector<int64_t>& ids);

// groupID <= 0 lists every item.
[[nodiscard]] Expected<std::vector<LauncherItem>> ListLauncherItems(DB& db, int64_t groupID);
[[nodiscard]] Expected<LauncherItem> GetLauncherItem(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveLauncherItem(DB& db, LauncherItem item);
[[nodiscard]] Status DeleteLauncherItem(DB& db, int64_t id);
// Item at position i moves into the group with sort i; all or nothing.
[[nodiscard]] Status ReorderLauncherItems(DB& db, int64_t groupID, const std::vector<int64_t>& ids);

// Never fails: rows that are missing, unreadable or out of range read as the defaults.
[[nodiscard]] LauncherPrefs GetLauncherPrefs(DB& db);
// Writes the row unless it already holds that value.
[[nodiscard]] Status setLauncherPref(DB& db, const std::string& key, const std::string& value);
// The eight look-and-feel keys, clamped; the window keys and the revision are left alone.
[[nodiscard]] Status SaveLauncherPrefs(DB& db, LauncherPrefs p);
[[nodiscard]] Status SaveLauncherWindowBounds(DB& db, int64_t x, int64_t y, int64_t width, int64_t height);
// The new revision (a failed write is ignored: the revision only signals a change).
int64_t BumpLauncherSyncRev(DB& db);
[[nodiscard]] int64_t GetLauncherSyncRev(DB& db);

}  // namespace store
