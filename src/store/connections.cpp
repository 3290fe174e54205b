/*
 * Stores remote hosts in the connections table and converts them to and from JSON. Reads go
 * through one column list and scanFields, with the password opened only where a full record is
 * built; writes go through SaveConnection, which normalises the fields, seals the password and
 * then inserts or updates. The sort column holds a host's place within its group: saving appends,
 * reordering rewrites the places from 0, and normalizeConnectionSorts repairs groups whose places
 * collide.
 */
#include "store/connections.h"

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/json_text.h"
#include "common/text.h"
#include "store/crypto.h"
#include "store/groups.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

// Column order of scanConn.
constexpr const char* kSelectColumns =
    "SELECT id, name, type, host, port, username, password, group_name, remark, commands, expire_at, "
    "rdp_mode, rdp_width, rdp_height, rdp_color, rdp_clipboard, rdp_drives, rdp_printers, rdp_smartcards, "
    "rdp_audio, rdp_mic, sort, updated_at, ssh_alias FROM connections";

// Remote-desktop fields as read back from a row: never outside what a .rdp file accepts.
void normalizeRdpOnRead(Connection& c) {
  // Only an empty mode gets the default here; limiting the mode to the three known values is left
  // to normalizeRdpOnSave.
  if (c.RdpMode.empty()) c.RdpMode = "window";
  if (c.RdpWidth < 1) c.RdpWidth = 1600;
  if (c.RdpHeight < 1) c.RdpHeight = 900;
  if (c.RdpColor != 16) c.RdpColor = 32;
  if (c.RdpAudio < 0 || c.RdpAudio > 2) c.RdpAudio = 0;
}

// Brings the fields into range before they are written. A key missing from the JSON arrives as 0
// or empty, so it ends as window mode, 1600 x 900, 32-bit colour and audio 0; a colour depth of 24
// also becomes 32.
void normalizeRdpOnSave(Connection& c) {
  if (c.RdpMode != "window" && c.RdpMode != "multimon" && c.RdpMode != "fullscreen") c.RdpMode = "window";
  if (c.RdpWidth <= 0) c.RdpWidth = 1600;
  if (c.RdpHeight <= 0) c.RdpHeight = 900;
  if (c.RdpColor != 16) c.RdpColor = 32;
  if (c.RdpAudio < 0 || c.RdpAudio > 2) c.RdpAudio = 0;
}

// Every column but the password (column 6).
Connection scanFields(const sqlite::Statement& st) {
  Connection c;
  // The numbers are positions in kSelectColumns. A new column is best added at the end of that
  // list, because one put in the middle shifts every later index without any compile error.
  c.ID = st.Int(0);
  c.Name = st.Text(1);
  c.Type = st.Text(2);
  c.Host = st.Text(3);
  c.Port = st.Int(4);
  c.Username = st.Text(5);
  c.GroupName = st.Text(7);
  c.Remark = st.Text(8);
  c.Commands = st.Text(9);
  c.ExpireAt = st.Text(10);
  c.RdpMode = st.Text(11);
  c.RdpWidth = st.Int(12);
  c.RdpHeight = st.Int(13);
  c.RdpColor = st.Int(14);
  c.RdpClipboard = st.Int(15) != 0;
  c.RdpDrives = st.Int(16) != 0;
  c.RdpPrinters = st.Int(17) != 0;
  c.RdpSmartCards = st.Int(18) != 0;
  c.RdpAudio = st.Int(19);
  c.RdpMic = st.Int(20) != 0;
  c.Sort = st.Int(21);
  c.UpdatedAt = st.Text(22);
  c.SshAlias = st.Text(23);
  normalizeRdpOnRead(c);
  return c;
}

Connection scanConn(const sqlite::Statement& st) {
  Connection c = scanFields(st);
  // Only text with the TG1: prefix goes through DecryptSecret; anything else is returned as
  // stored.
  c.Password = st.Text(6);
  // A password sealed under a key that is gone reads as empty; the record itself still reads.
  if (c.Password.size() > 3 && pellmor::StartsWith(c.Password, "TG1:")) {
    auto plain = DecryptSecret(c.Password);
    c.Password = plain ? std::move(*plain) : std::string();
  }
  return c;
}

// Looks only at whether the stored text is empty, so listing many hosts costs no decryption.
ConnectionEntry scanEntry(const sqlite::Statement& st) { return {scanFields(st), !st.Text(6).empty()}; }

// Largest position in a group; a failed lookup counts as 0, like an empty group.
int64_t maxSortInGroup(sqlite::Connection& c, const std::string& group) {
  // MAX over no rows is NULL, which COALESCE turns into 0. The first host of a group therefore
  // gets position 1, and a group holding 0, 1, 2 gives the next one 3.
  auto st = c.Prepare("SELECT COALESCE(MAX(sort), 0) FROM connections WHERE group_name = ?");
  if (!st) return 0;
  st->BindAll(group);
  auto row = st->Step();
  if (!row || !*row) return 0;
  return st->Int(0);
}

}  // namespace

void to_json(json& j, const Connection& c) {
  j = json::object();
  VisitFields(c, [&j](const char* key, const auto& value) { j[key] = value; });
}

void AppendJson(std::string& out, const Connection& c) {
  pellmor::JsonObjectWriter w(out);
  VisitFields(c, w);
}

void AppendJson(std::string& out, const ConnectionEntry& e) {
  pellmor::JsonObjectWriter w(out);
  // The key is a bare char pointer, so it is wrapped in a string_view to compare the text and not
  // the address.
  VisitFields(e.record, [&w](const char* key, const auto& value) {
    if (std::string_view(key) != "password") w(key, value);
  });
  w("hasPassword", e.hasPassword);
}

void from_json(const json& j, Connection& c) {
  // Starting from a blank record means nothing of the old value survives. A value that is no
  // object leaves ID 0, which SaveConnection treats as a new host.
  c = Connection{};
  if (!j.is_object()) return;
  c.ID = pellmor::JsonInt(j, "id");
  c.Name = pellmor::JsonText(j, "name");
  c.Type = pellmor::JsonText(j, "type");
  c.Host = pellmor::JsonText(j, "host");
  c.Port = pellmor::JsonInt(j, "port");
  c.Username = pellmor::JsonText(j, "username");
  c.Password = pellmor::JsonText(j, "password");
  c.GroupName = pellmor::JsonText(j, "groupName");
  c.Remark = pellmor::JsonText(j, "remark");
  c.Commands = pellmor::JsonText(j, "commands");
  c.ExpireAt = pellmor::JsonText(j, "expireAt");
  c.RdpMode = pellmor::JsonText(j, "rdpMode");
  c.RdpWidth = pellmor::JsonInt(j, "rdpWidth");
  c.RdpHeight = pellmor::JsonInt(j, "rdpHeight");
  c.RdpColor = pellmor::JsonInt(j, "rdpColor");
  c.RdpClipboard = pellmor::JsonBool(j, "rdpClipboard");
  c.RdpDrives = pellmor::JsonBool(j, "rdpDrives");
  c.RdpPrinters = pellmor::JsonBool(j, "rdpPrinters");
  c.RdpSmartCards = pellmor::JsonBool(j, "rdpSmartCards");
  c.RdpAudio = pellmor::JsonInt(j, "rdpAudio");
  c.RdpMic = pellmor::JsonBool(j, "rdpMic");
  // Sort and UpdatedAt are read for the record's sake only: SaveConnection works out the position
  // and the time stamp itself.
  c.Sort = pellmor::JsonInt(j, "sort");
  c.UpdatedAt = pellmor::JsonText(j, "updatedAt");
  c.SshAlias = pellmor::JsonText(j, "sshAlias");
}

std::string NormalizeType(std::string_view type) {
  // " RDP " becomes "rdp", and an empty or unknown type falls through to "ssh".
  std::string t = pellmor::ToLowerAscii(pellmor::Trim(type));
  for (const char* known : {"rdp", "sftp", "local", "rlogin", "serial", "telnet"})
    if (t == known) return t;
  return "ssh";
}

int64_t DefaultPort(std::string_view type) {
  std::string t = NormalizeType(type);
  if (t == "rdp") return 3389;
  if (t == "telnet") return 23;
  if (t == "rlogin") return 513;
  // These two use no network port. The 0 is their real default, so SaveConnection leaves it in the
  // row.
  if (t == "serial" || t == "local") return 0;
  return 22;  // ssh, sftp
}

std::string normalizeExpire(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  // Cutting after the trim lets a time of day follow the date: YYYY-MM-DDThh:mm keeps its first 10
  // bytes.
  std::string_view s = text.substr(b, e - b);
  if (s.size() > 10) s = s.substr(0, 10);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return {};
  // Takes exactly n ASCII digits, so signs and blanks inside a field are refused, which a general
  // number parser might accept.
  auto digits = [&](size_t from, size_t n, int& out) {
    out = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return {};
  // The month has to be in range before it indexes kDays below.
  if (m < 1 || m > 12 || d < 1) return {};
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 29 February passes in 2000 and is
  // refused in 1900.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int limit = kDays[m - 1] + ((m == 2 && leap) ? 1 : 0);
  if (d > limit) return {};
  return std::string(s);
}

Expected<std::vector<Connection>> ListConnections(DB& db) {
  auto c = db.Acquire();
  // The id breaks ties between equal positions, which keeps the order the same from one call to
  // the next.
  auto st = c->Prepare(std::string(kSelectColumns) + " ORDER BY group_name, sort, id");
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, scanConn);
}

Expected<std::vector<ConnectionEntry>> ListConnectionEntries(DB& db) {
  auto c = db.Acquire();
  auto count = sqlite::QueryInt(*c, "SELECT COUNT(*) FROM connections");
  if (!count) return tl::unexpected(count.error());
  auto st = c->Prepare(std::string(kSelectColumns) + " ORDER BY group_name, sort, id");
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, scanEntry, static_cast<size_t>(count->value_or(0)));
}

Expected<Connection> GetConnection(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto st = c->Prepare(std::string(kSelectColumns) + " WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  auto row = st->Step();
  // Two different outcomes: a failed step carries the database error, while a step without a row
  // means that the id is unknown.
  if (!row) return tl::unexpected(row.error());
  if (!*row) return Fail(kNoSuchConnection);
  return scanConn(*st);
}

Expected<int64_t> SaveConnection(DB& db, Connection c) {
  const std::string now = pellmor::NowStamp();
  // The name is normalised before the group is registered, so the group list and the row carry the
  // same name. The result of the registration is dropped on purpose: a failure there does not stop
  // the save.
  c.GroupName = GroupNameOrDefault(c.GroupName);
  (void)EnsureFeatureGroup(db, "remote", c.GroupName);
  c.Type = NormalizeType(c.Type);
  // Needs the normalised type. It also has to come before the comparison with the stored port
  // below: an ssh host sent with port 0 then counts as 22 and keeps its alias.
  if (c.Port == 0) c.Port = DefaultPort(c.Type);
  c.ExpireAt = normalizeExpire(c.ExpireAt);
  normalizeRdpOnSave(c);
  // Sealed before the row is touched, so a failure here leaves the stored host unchanged.
  auto sealed = EncryptSecret(c.Password);
  if (!sealed) return tl::unexpected(sealed.error());

  auto conn = db.Acquire();
  if (c.ID == 0) {
    auto st = conn->Prepare(
        "INSERT INTO connections(name, type, host, port, username, password, group_name, remark, commands, "
        "expire_at, rdp_mode, rdp_width, rdp_height, rdp_color, rdp_clipboard, rdp_drives, rdp_printers, "
        "rdp_smartcards, rdp_audio, rdp_mic, sort, updated_at, ssh_alias) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return tl::unexpected(st.error());
    // The values follow the column list above one by one. The position is computed and c.Sort
    // ignored, which puts a new host last in its group.
    st->BindAll(c.Name, c.Type, c.Host, c.Port, c.Username, *sealed, c.GroupName, c.Remark, c.Commands, c.ExpireAt,
                c.RdpMode, c.RdpWidth, c.RdpHeight, c.RdpColor, c.RdpClipboard, c.RdpDrives, c.RdpPrinters,
                c.RdpSmartCards, c.RdpAudio, c.RdpMic, maxSortInGroup(*conn, c.GroupName) + 1, now, c.SshAlias);
    if (auto s = st->Run(); !s) return tl::unexpected(s.error());
    return conn->LastInsertId();
  }

  // Same group (after trimming the stored name): the record keeps its place; another group:
  // it goes last there.
  std::string storedGroup;
  int64_t position = 0;
  if (auto st = conn->Prepare("SELECT group_name, sort, host, port, username FROM connections WHERE id = ?")) {
    st->BindAll(c.ID);
    auto row = st->Step();
    // An update of a record that is gone would write nothing yet report success.
    if (row && !*row) return Fail(kNoSuchConnection);
    if (row && *row) {
      storedGroup = st->Text(0);
      position = st->Int(1);
      // The alias stands for a whole block of ssh options, so it survives only while address, port
      // and user are still those of the stored row.
      if (st->Text(2) != c.Host || st->Int(3) != c.Port || st->Text(4) != c.Username) c.SshAlias.clear();
    }
  }
  // Both names are compared in normalised form. A host moved into a group with positions 0 to 4
  // gets 5.
  if (GroupNameOrDefault(storedGroup) != c.GroupName) position = maxSortInGroup(*conn, c.GroupName) + 1;

  auto st = conn->Prepare(
      "UPDATE connections SET name = ?, type = ?, host = ?, port = ?, username = ?, password = ?, group_name "
      "= ?, "
      "remark = ?, commands = ?, expire_at = ?, rdp_mode = ?, rdp_width = ?, rdp_height = ?, rdp_color = ?, "
      "rdp_clipboard = ?, rdp_drives = ?, rdp_printers = ?, rdp_smartcards = ?, rdp_audio = ?, rdp_mic = ?, "
      "sort = ?, updated_at = ?, ssh_alias = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  // The id is bound last, for the WHERE clause; the other values keep the order of the SET list.
  st->BindAll(c.Name, c.Type, c.Host, c.Port, c.Username, *sealed, c.GroupName, c.Remark, c.Commands, c.ExpireAt,
              c.RdpMode, c.RdpWidth, c.RdpHeight, c.RdpColor, c.RdpClipboard, c.RdpDrives, c.RdpPrinters,
              c.RdpSmartCards, c.RdpAudio, c.RdpMic, position, now, c.SshAlias, c.ID);
  if (auto s = st->Run(); !s) return tl::unexpected(s.error());
  return c.ID;
}

Status DeleteConnection(DB& db, int64_t id) {
  auto c = db.Acquire();
  auto st = c->Prepare("DELETE FROM connections WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  return st->Run();
}

namespace {

// Position i for the i-th id among the rows whose group is exactly `group`.
Status reorderInGroup(sqlite::Connection& c, const std::string& group, const std::vector<int64_t>& ids) {
  // One transaction for the whole list, so an error part way leaves no half-changed order behind.
  auto tx = sqlite::Transaction::Begin(c);
  if (!tx) return tl::unexpected(tx.error());
  // The group condition makes an id of another group write nothing, though it still uses up its
  // number: for ids 7, 9, 4 with 9 elsewhere, 7 gets 0 and 4 gets 2.
  auto st = c.Prepare("UPDATE connections SET sort = ? WHERE id = ? AND group_name = ?");
  if (!st) return tl::unexpected(st.error());
  for (size_t i = 0; i < ids.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st->Reset();
    st->BindAll(static_cast<int64_t>(i), ids[i], group);
    if (auto s = st->Run(); !s) return s;
  }
  return tx->Commit();
}

}  // namespace

Status ReorderConnections(DB& db, const std::string& group, const std::vector<int64_t>& ids) {
  auto c = db.Acquire();
  // Normalised here, so callers may pass a blank name for the default group;
  // normalizeConnectionSorts calls reorderInGroup directly because it needs the stored name
  // unchanged.
  return reorderInGroup(*c, GroupNameOrDefault(group), ids);
}

Status MoveConnection(DB& db, int64_t id, int delta) {
  // No move is a success, even for an id that does not exist.
  if (delta == 0) return {};
  auto c = db.Acquire();
  std::string group;
  {
    auto st = c->Prepare("SELECT group_name FROM connections WHERE id = ?");
    if (!st) return Fail(kNoSuchConnection);
    st->BindAll(id);
    auto row = st->Step();
    if (!row || !*row) return Fail(kNoSuchConnection);
    group = GroupNameOrDefault(st->Text(0));
  }
  std::vector<int64_t> ids;
  {
    auto st = c->Prepare("SELECT id FROM connections WHERE group_name = ? ORDER BY sort, id");
    if (!st) return tl::unexpected(st.error());
    st->BindAll(group);
    for (;;) {
      auto row = st->Step();
      if (!row) return tl::unexpected(row.error());
      if (!*row) break;
      ids.push_back(st->Int(0));
    }
  }
  int64_t j = -1;
  for (size_t p = 0; p < ids.size(); ++p)
    if (ids[p] == id) j = static_cast<int64_t>(p);
  if (j < 0) return Fail(kNoSuchConnection);
  if (ids.size() < 2) return Fail("当前分组内只有一条，无法调整顺序");
  // With ids 5, 8, 3 and delta -1 for id 8, j is 1 and t is 0, giving 8, 5, 3. A larger delta
  // still swaps just two hosts; those in between stay where they are.
  int64_t t = j + static_cast<int64_t>(delta);
  if (t < 0) return Fail("已在最前，无法再上移");
  if (t >= static_cast<int64_t>(ids.size())) return Fail("已在最后，无法再下移");
  std::swap(ids[static_cast<size_t>(j)], ids[static_cast<size_t>(t)]);
  // The full list is written back, not only the two swapped rows, so equal positions in the group
  // are cleared up as well.
  return ReorderConnections(db, group, ids);
}

Status DB::normalizeConnectionSorts() {
  auto c = Acquire();
  std::vector<std::string> groups;
  {
    // Picks groups where at least two hosts share a position: 0, 0, 1 has 2 distinct values for 3
    // rows and is chosen, while 0, 1, 2 is not. Groups already in a definite order keep it, and a
    // second run finds nothing to do.
    auto st = c->Prepare(
        "SELECT group_name FROM connections GROUP BY group_name "
        "HAVING COUNT(*) > 1 AND COUNT(DISTINCT sort) < COUNT(*)");
    if (!st) return tl::unexpected(st.error());
    // The names are collected before any update, so the query is not still reading the table while
    // its rows change.
    for (;;) {
      auto row = st->Step();
      if (!row) return tl::unexpected(row.error());
      if (!*row) break;
      groups.push_back(st->Text(0));
    }
  }
  for (const std::string& g : groups) {
    std::vector<int64_t> ids;
    // The whole group is put in name order, not only the hosts that collide. NOCASE ignores case
    // for ASCII letters only, and the id decides between equal names.
    auto st = c->Prepare("SELECT id FROM connections WHERE group_name = ? ORDER BY name COLLATE NOCASE, id");
    if (!st) return tl::unexpected(st.error());
    st->BindAll(g);
    for (;;) {
      auto row = st->Step();
      if (!row) return tl::unexpected(row.error());
      if (!*row) break;
      ids.push_back(st->Int(0));
    }
    // By the stored name as it is: a legacy name with blanks around it is repaired too.
    if (auto s = reorderInGroup(*c, g, ids); !s) return s;
  }
  return {};
}

}  // namespace store
