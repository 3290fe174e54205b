#pragma once
// The launcher snapshot: every launcher group, item and preference as one JSON file in the cache
// folder, written by the process that changed the data and read by the launcher process. Also
// the launcher window's bounds file beside it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "platform/files.h"

namespace launcher {

struct SnapshotGroup {
  int64_t ID = 0;
  std::string Name;
  int64_t Sort = 0;
};

struct SnapshotItem {
  int64_t ID = 0;
  int64_t GroupID = 0;
  std::string Title;
  std::string Path;
  std::string Args;
  std::string WorkDir;
  std::string IconCache;
  int64_t Sort = 0;
};

// The window position and size are never part of it: they live in the bounds file.
struct SnapshotPrefs {
  int64_t IconSize = 0;
  int64_t Columns = 0;
  std::string LayoutMode;
  std::string Skin;
  int64_t Opacity = 0;
  bool TopMost = false;
  bool EdgeHide = false;
  // Left out of the file when absent; a reader takes a missing key as true.
  std::optional<bool> RoundCorner;
  int64_t SyncRev = 0;
};

struct Snapshot {
  int64_t Rev = 0;
  std::vector<SnapshotGroup> Groups;
  std::vector<SnapshotItem> Items;
  SnapshotPrefs Prefs;
};

// Compact JSON, keys in a fixed order, "<", ">" and "&" escaped as \u003c, \u003e, \u0026.
[[nodiscard]] std::string EncodeSnapshot(const Snapshot& s);
// Any JSON object with these keys; unknown keys are ignored, missing ones and values of another
// type read as zero values. Not an object (or not JSON): an error.
[[nodiscard]] pellmor::Expected<Snapshot> DecodeSnapshot(std::string_view text);

// A snapshot file with its in-memory copy of the last snapshot written or read, so a reader that
// meets a half-written or vanished file keeps the last good data.
class SnapshotFile {
 public:
  // legacyPath: an older place of the snapshot, read when the file is missing and removed after
  // every write ("" for none).
  SnapshotFile(std::string path, std::string legacyPath) : path_(std::move(path)), legacy_(std::move(legacyPath)) {}

  // Skips the disk when the file already holds exactly these bytes; otherwise writes a temporary
  // file and renames it over the snapshot. The snapshot becomes the in-memory copy as it is (a
  // thousand icons are megabytes, not copied again).
  [[nodiscard]] pellmor::Status Write(Snapshot s);
  // The file (or the legacy one); when neither reads or decodes, the in-memory copy; an error only
  // when there is none.
  [[nodiscard]] pellmor::Expected<Snapshot> Read();

  const std::string& Path() const { return path_; }

 private:
  void removeLegacy() const;

  // The file as this object last wrote it or found it holding its bytes, with their hash: while
  // the file still stands so, whether it holds new bytes is told without reading it back.
  struct Written {
    platform::FileStamp stamp;
    size_t hash = 0;
  };
  void noteWritten(size_t size, size_t hash);

  std::string path_;
  std::string legacy_;
  std::mutex mu_;
  std::optional<Snapshot> cache_;
  // Held by a writer throughout, so readers wait only for the cache.
  std::mutex writeMu_;
  std::optional<Written> written_;
};

// "<SnapshotDir>/launcher-<InstanceKey>.json".
[[nodiscard]] std::string SnapshotPath();
// "<SnapshotDir>/bounds-<InstanceKey>.json".
[[nodiscard]] std::string windowBoundsPath();
// "Pellmor.launcher.json" beside the executable, the snapshot's older place.
[[nodiscard]] std::string legacySnapshotBesideExe();

// The process's snapshot file at SnapshotPath, with the legacy file as fallback.
[[nodiscard]] pellmor::Status WriteSnapshot(Snapshot s);
[[nodiscard]] pellmor::Expected<Snapshot> ReadSnapshot();

// The launcher window's last bounds. A file is valid only with w >= 280 and h >= 240.
struct WindowBounds {
  int64_t X = 0, Y = 0, W = 0, H = 0;
};
[[nodiscard]] std::string EncodeWindowBounds(const WindowBounds& b);
// Nothing when the text does not decode or the size is below the minimum.
[[nodiscard]] std::optional<WindowBounds> DecodeWindowBounds(std::string_view text);
// Raises w to 280 and h to 240 at least; skips the disk when the file holds these bytes already.
[[nodiscard]] pellmor::Status WriteWindowBoundsTo(const std::string& path, WindowBounds b);
[[nodiscard]] std::optional<WindowBounds> ReadWindowBoundsFrom(const std::string& path);
// The same at windowBoundsPath.
[[nodiscard]] pellmor::Status WriteWindowBounds(int64_t x, int64_t y, int64_t w, int64_t h);
[[nodiscard]] std::optional<WindowBounds> ReadWindowBounds();

}  // namespace launcher
