/*
 * Stores the launcher's data as JSON for another process to read, and the window bounds in a small
 * file of their own. A write encodes the snapshot, compares it with what is on disk, replaces the
 * file only if it differs, then updates the in-memory copy and removes the legacy file. A read
 * tries the file, then the legacy one, then that copy. Two locks share the work: writeMu_ guards
 * written_ and is taken before mu_, which guards cache_.
 */
#include "launcher/snapshot.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/json_text.h"
#include "platform/cache_folder.h"
#include "platform/files.h"

namespace launcher {

using pellmor::Fail;
using pellmor::Status;

namespace {

// Every item may carry an icon of up to 512 KiB; this takes a thousand of them with room to spare
// and keeps a hostile file from taking unbounded memory.
constexpr size_t kMaxSnapshotBytes = 640u << 20;
constexpr size_t kMaxBoundsBytes = 4096;
// Deeper nesting is never written; refused before the parser sees it.
constexpr size_t kMaxSnapshotNesting = 32;
// Enforced from both sides: writing raises smaller sizes to these, reading rejects them.
constexpr int64_t kMinBoundsW = 280, kMinBoundsH = 240;

// The bytes that can stand in the output without an escape. PlainWord must accept exactly the same
// set, 0x7F included, or a string's treatment would depend on where its bytes fall.
bool PlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Whether every byte of the word is PlainAscii, eight at a time: a thousand 20 KB icons are 20 MB
// to look through on every rewrite. Each test is exact for the word as a whole.
bool PlainWord(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  auto anyZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // The first term catches bytes from 0x80 up, the second those below 0x20: 0x1F - 0x20 leaves
  // 0xFF with its high bit set, while 0x20 - 0x20 leaves 0. A borrow can falsely mark the byte
  // above, but it starts only at a byte that is itself too small, so the answer for the word stays
  // right.
  uint64_t bad = (v & kHigh) | ((v - kOnes * 0x20) & ~v & kHigh);
  // XOR with the character repeated eight times turns each match into a zero byte, which anyZero
  // then finds.
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) bad |= anyZero(v ^ (kOnes * c));
  return bad == 0;
}

bool AllPlain(std::string_view s) {
  size_t i = 0;
  for (uint64_t v; i + 8 <= s.size(); i += 8) {
    // memcpy reads the word at any alignment. Byte order does not matter, as each byte gets the
    // same tests. A 20-byte text takes two words here and leaves four bytes to the loop below.
    std::memcpy(&v, s.data() + i, 8);
    if (!PlainWord(v)) return false;
  }
  for (; i < s.size(); ++i)
    if (!PlainAscii(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// A JSON string with "<", ">" and "&" escaped. Icons (long Base64 data URLs) take the fast path.
void AppendString(std::string& out, std::string_view s) {
  if (AllPlain(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  std::string quoted;
  pellmor::AppendJsonString(quoted, s);
  for (char c : quoted) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
}

// `"key":` with a leading comma unless it opens the object.
void Key(std::string& out, const char* key, bool first = false) {
  // The key is copied without escaping, so it must be a plain literal. The first member of each
  // object has to pass true, or the object would open with a comma.
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void Int(std::string& out, const char* key, int64_t v, bool first = false) {
  Key(out, key, first);
  out += std::to_string(v);
}

void Bool(std::string& out, const char* key, bool v) {
  Key(out, key);
  out += v ? "true" : "false";
}

void Text(std::string& out, const char* key, std::string_view v) {
  Key(out, key);
  AppendString(out, v);
}

// The pointer leads into j and is good only while j lives. A key holding null still counts as
// present.
const nlohmann::json* Member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::string EncodeSnapshot(const Snapshot& s) {
  // An estimate to avoid repeated growth while large icons are appended; 160 allows for an item's
  // keys and numbers. Escapes can exceed it, and the string then simply grows.
  size_t reserve = 256;
  for (const auto& i : s.Items)
    reserve += 160 + i.Title.size() + i.Path.size() + i.Args.size() + i.WorkDir.size() + i.IconCache.size();
  std::string out;
  out.reserve(reserve);
  out += '{';
  Int(out, "rev", s.Rev, true);
  Key(out, "groups");
  out += '[';
  for (size_t n = 0; n < s.Groups.size(); ++n) {
    const auto& g = s.Groups[n];
    if (n) out += ',';
    out += '{';
    Int(out, "id", g.ID, true);
    Text(out, "name", g.Name);
    Int(out, "sort", g.Sort);
    out += '}';
  }
  out += ']';
  Key(out, "items");
  out += '[';
  for (size_t n = 0; n < s.Items.size(); ++n) {
    const auto& i = s.Items[n];
    if (n) out += ',';
    out += '{';
    Int(out, "id", i.ID, true);
    Int(out, "groupId", i.GroupID);
    Text(out, "title", i.Title);
    Text(out, "path", i.Path);
    Text(out, "args", i.Args);
    Text(out, "workDir", i.WorkDir);
    Text(out, "iconCache", i.IconCache);
    Int(out, "sort", i.Sort);
    out += '}';
  }
  out += ']';
  const auto& p = s.Prefs;
  Key(out, "prefs");
  out += '{';
  Int(out, "iconSize", p.IconSize, true);
  Int(out, "columns", p.Columns);
  Text(out, "layoutMode", p.LayoutMode);
  Text(out, "skin", p.Skin);
  Int(out, "opacity", p.Opacity);
  Bool(out, "topMost", p.TopMost);
  Bool(out, "edgeHide", p.EdgeHide);
  if (p.RoundCorner) Bool(out, "roundCorner", *p.RoundCorner);
  Int(out, "syncRev", p.SyncRev);
  out += "}}";
  return out;
}

pellmor::Expected<Snapshot> DecodeSnapshot(std::string_view text) {
  using pellmor::JsonBool, pellmor::JsonInt, pellmor::JsonText;
  if (!pellmor::JsonNestingWithin(text, kMaxSnapshotNesting)) return Fail("snapshot: nested too deeply");
  // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
  // tested before anything else is done with j.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return Fail("snapshot: not valid JSON");
  if (!j.is_object()) return Fail("snapshot: not a JSON object");
  Snapshot s;
  s.Rev = JsonInt(j, "rev");
  if (const auto* groups = Member(j, "groups"); groups && groups->is_array()) {
    // The values are matched to the struct's fields by position, here and for the items below.
    // Reordering fields of the same type in the header would compile and silently swap them.
    for (const auto& g : *groups) s.Groups.push_back({JsonInt(g, "id"), JsonText(g, "name"), JsonInt(g, "sort")});
  }
  if (const auto* items = Member(j, "items"); items && items->is_array()) {
    s.Items.reserve(items->size());
    for (const auto& i : *items) {
      s.Items.push_back({JsonInt(i, "id"), JsonInt(i, "groupId"), JsonText(i, "title"), JsonText(i, "path"),
                         JsonText(i, "args"), JsonText(i, "workDir"), JsonText(i, "iconCache"), JsonInt(i, "sort")});
    }
  }
  // Without a prefs object the defaults stay, and RoundCorner stays unset.
  if (const auto* p = Member(j, "prefs"); p && p->is_object()) {
    auto& out = s.Prefs;
    out.IconSize = JsonInt(*p, "iconSize");
    out.Columns = JsonInt(*p, "columns");
    out.LayoutMode = JsonText(*p, "layoutMode");
    out.Skin = JsonText(*p, "skin");
    out.Opacity = JsonInt(*p, "opacity");
    out.TopMost = JsonBool(*p, "topMost");
    out.EdgeHide = JsonBool(*p, "edgeHide");
    // Presence is tested separately because a plain bool could not tell a missing key from false.
    if (Member(*p, "roundCorner")) out.RoundCorner = JsonBool(*p, "roundCorner");
    out.SyncRev = JsonInt(*p, "syncRev");
  }
  return s;
}

// ---- the file ----

namespace {

// Reduces the reasons for a refused read to one error text. A system failure passes its own detail
// on; the other cases name the path.
pellmor::Expected<std::string> ReadBounded(const std::string& path, size_t limit) {
  auto bytes = platform::ReadRegularFile(path, limit);
  if (bytes) return std::move(*bytes);
  using Kind = platform::ReadRefusal::Kind;
  switch (bytes.error().kind) {
    case Kind::TooLarge:
      return Fail(path + ": file too large");
    case Kind::Failed:
      return Fail(bytes.error().detail);
    default:
      return Fail(path + ": not a regular file");
  }
}

// Whether the file already holds exactly these bytes (its size is compared first, so a changed
// snapshot is usually told without reading it).
bool HoldsBytes(const std::string& path, std::string_view bytes) {
  if (platform::FileSize(path) != static_cast<long long>(bytes.size())) return false;
  // The expected length is also the read limit, so a file that has grown since the size check is
  // not loaded whole.
  auto current = platform::ReadRegularFile(path, bytes.size());
  return current && *current == bytes;
}

}  // namespace

// Runs with writeMu_ held. A size other than the one just written means that something else has
// changed the file since; the record is then dropped, and the next Write compares bytes again.
void SnapshotFile::noteWritten(size_t size, size_t hash) {
  auto stamp = platform::StampOf(path_);
  if (stamp && stamp->size == static_cast<long long>(size))
    written_ = Written{*stamp, hash};
  else
    written_.reset();
}

Status SnapshotFile::Write(Snapshot s) {
  std::string bytes = EncodeSnapshot(s);
  // Encoding and hashing need no shared state, so they are done before the lock and do not hold up
  // other writers.
  size_t hash = std::hash<std::string_view>{}(bytes);
  std::lock_guard writing(writeMu_);
  // A file as this object left it is compared by its size and hash, any other by its bytes.
  bool ours = written_ && platform::StampOf(path_) == written_->stamp;
  // With an unchanged stamp, equal size and hash count as equal content and the file is not
  // opened. A changed or missing stamp leads to the full comparison.
  bool same = ours ? written_->stamp.size == static_cast<long long>(bytes.size()) && written_->hash == hash
                   : HoldsBytes(path_, bytes);
  if (!same) {
    if (auto st = platform::WriteFileAtomic(path_, bytes, 0600); !st) {
      // After a failed write the state of the file is no longer assumed. The in-memory copy and
      // the legacy file are left as they were.
      written_.reset();
      return st;
    }
  }
  // Also runs when another writer had already put the same bytes there, so that the next call can
  // take the quick comparison. Only a file that was both ours and unchanged needs no new record.
  if (!ours || !same) noteWritten(bytes.size(), hash);
  {
    // Taken only for the move, so readers do not wait for the disk work above.
    std::lock_guard lock(mu_);
    cache_ = std::move(s);
  }
  // Comes last, once the new file is known to hold the data; an earlier return keeps the old
  // snapshot as a fallback.
  removeLegacy();
  return {};
}

pellmor::Expected<Snapshot> SnapshotFile::Read() {
  // Held while the file is read and decoded too, so reads run one after another and a writer waits
  // here before replacing the copy.
  std::lock_guard lock(mu_);
  auto bytes = ReadBounded(path_, kMaxSnapshotBytes);
  // If the legacy file cannot be read either, bytes keeps the error of the main path, and that is
  // the one reported.
  if (!bytes && !legacy_.empty()) {
    if (auto old = ReadBounded(legacy_, kMaxSnapshotBytes)) bytes = std::move(old);
  }
  if (!bytes) {
    if (cache_) return *cache_;
    return tl::unexpected(bytes.error());
  }
  auto decoded = DecodeSnapshot(*bytes);
  // A file that reads but does not decode goes straight to the in-memory copy; the legacy file is
  // not tried.
  if (!decoded) {
    if (cache_) return *cache_;
    return decoded;
  }
  cache_ = *decoded;
  return decoded;
}

void SnapshotFile::removeLegacy() const {
  // When both paths are equal, removing the legacy file would delete the snapshot just written.
  if (legacy_.empty() || legacy_ == path_) return;
  (void)platform::RemoveFile(legacy_);
  (void)platform::RemoveFile(legacy_ + std::string(platform::kAtomicWriteSuffix));
}

std::string SnapshotPath() {
  return platform::JoinPath(platform::SnapshotDir(), "launcher-" + platform::InstanceKey() + ".json");
}

std::string windowBoundsPath() {
  return platform::JoinPath(platform::SnapshotDir(), "bounds-" + platform::InstanceKey() + ".json");
}

std::string legacySnapshotBesideExe() { return platform::JoinPath(platform::ExeDir(), "Pellmor.launcher.json"); }

namespace {
SnapshotFile& ProcessSnapshot() {
  // Built once, on first use, with the paths worked out at that moment. Both functions below share
  // it, so a read can fall back on what this process last wrote.
  static SnapshotFile file(SnapshotPath(), legacySnapshotBesideExe());
  return file;
}
}  // namespace

Status WriteSnapshot(Snapshot s) { return ProcessSnapshot().Write(std::move(s)); }

pellmor::Expected<Snapshot> ReadSnapshot() { return ProcessSnapshot().Read(); }

// ---- window bounds ----

std::string EncodeWindowBounds(const WindowBounds& b) {
  std::string out = "{";
  Int(out, "x", b.X, true);
  Int(out, "y", b.Y);
  Int(out, "w", b.W);
  Int(out, "h", b.H);
  out += '}';
  return out;
}

std::optional<WindowBounds> DecodeWindowBounds(std::string_view text) {
  if (!pellmor::JsonNestingWithin(text, kMaxSnapshotNesting)) return std::nullopt;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  WindowBounds b{pellmor::JsonInt(j, "x"), pellmor::JsonInt(j, "y"), pellmor::JsonInt(j, "w"),
                 pellmor::JsonInt(j, "h")};
  // This also turns away files without a size: {"x":10,"y":20} gives a width of 0. The position is
  // not limited and may be negative.
  if (b.W < kMinBoundsW || b.H < kMinBoundsH) return std::nullopt;
  return b;
}

Status WriteWindowBoundsTo(const std::string& path, WindowBounds b) {
  if (auto st = platform::MakeDirs(platform::DirName(path), 0700); !st) return st;
  // Raised before encoding, so that what is written passes the check on reading: 100 by 100 is
  // stored as 280 by 240.
  b.W = std::max(b.W, kMinBoundsW);
  b.H = std::max(b.H, kMinBoundsH);
  std::string bytes = EncodeWindowBounds(b);
  if (HoldsBytes(path, bytes)) return {};
  return platform::WriteFileAtomic(path, bytes, 0600);
}

// A missing, oversized or malformed file all give nothing, so the caller cannot tell them apart.
std::optional<WindowBounds> ReadWindowBoundsFrom(const std::string& path) {
  auto bytes = platform::ReadRegularFile(path, kMaxBoundsBytes);
  if (!bytes) return std::nullopt;
  return DecodeWindowBounds(*bytes);
}

Status WriteWindowBounds(int64_t x, int64_t y, int64_t w, int64_t h) {
  return WriteWindowBoundsTo(windowBoundsPath(), {x, y, w, h});
}

std::optional<WindowBounds> ReadWindowBounds() { return ReadWindowBoundsFrom(windowBoundsPath()); }

}  // namespace launcher
