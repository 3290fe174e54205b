#pragma once
// Remote hosts (table connections): terminal hosts opened through the terminal program and
// remote-desktop hosts, kept in ordered groups of kind "remote". Passwords are sealed in the
// table and plain in the record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// The error of a lookup of an id that does not exist.
inline constexpr const char* kNoSuchConnection = "连接不存在";

struct Connection {
  int64_t ID = 0;
  std::string Name;
  std::string Type;
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string GroupName;
  std::string Remark;
  std::string Commands;
  std::string ExpireAt;
  std::string RdpMode;
  int64_t RdpWidth = 0;
  int64_t RdpHeight = 0;
  int64_t RdpColor = 0;
  bool RdpClipboard = false;
  bool RdpDrives = false;
  bool RdpPrinters = false;
  bool RdpSmartCards = false;
  int64_t RdpAudio = 0;
  bool RdpMic = false;
  int64_t Sort = 0;
  std::string UpdatedAt;
  // The `Host` alias of a host read from the user's ssh configuration: such a host opens as
  // `ssh <alias>`, so every option of that block applies. Empty for hosts entered by hand.
  std::string SshAlias;
};

// The JSON keys and fields of a record, once, for both writers below.
template <class F>
void VisitFields(const Connection& c, F&& f) {
  f("id", c.ID);
  f("name", c.Name);
  f("type", c.Type);
  f("host", c.Host);
  f("port", c.Port);
  f("username", c.Username);
  f("password", c.Password);
  f("groupName", c.GroupName);
  f("remark", c.Remark);
  f("commands", c.Commands);
  f("expireAt", c.ExpireAt);
  f("rdpMode", c.RdpMode);
  f("rdpWidth", c.RdpWidth);
  f("rdpHeight", c.RdpHeight);
  f("rdpColor", c.RdpColor);
  f("rdpClipboard", c.RdpClipboard);
  f("rdpDrives", c.RdpDrives);
  f("rdpPrinters", c.RdpPrinters);
  f("rdpSmartCards", c.RdpSmartCards);
  f("rdpAudio", c.RdpAudio);
  f("rdpMic", c.RdpMic);
  f("sort", c.Sort);
  f("updatedAt", c.UpdatedAt);
  // Optional: left out of the object when empty.
  if (!c.SshAlias.empty()) f("sshAlias", c.SshAlias);
}

// A record as the hosts list carries it: every field but the password, which is opened only when
// the record itself is read (GetConnection), and whether one is set.
struct ConnectionEntry {
  Connection record;  // Password empty
  bool hasPassword = false;
};

void to_json(nlohmann::json& j, const Connection& c);
// Writes the same object as to_json straight as text (the bridge's path for long lists).
void AppendJson(std::string& out, const Connection& c);
// The record's object without "password", with "hasPassword".
void AppendJson(std::string& out, const ConnectionEntry& e);
// Missing keys and values of the wrong type read as zero values.
void from_json(const nlohmann::json& j, Connection& c);

// One of "ssh", "sftp", "telnet", "rlogin", "serial", "local", "rdp"; anything else is "ssh".
[[nodiscard]] std::string NormalizeType(std::string_view type);
// Default port of the (normalised) type: 22, 23, 513, 3389, or 0 for serial and local.
[[nodiscard]] int64_t DefaultPort(std::string_view type);
// A YYYY-MM-DD calendar date from the first 10 bytes after trimming blanks and tabs, else "".
[[nodiscard]] std::string normalizeExpire(std::string_view text);

// All records ordered by group, position, id. A sealed password that no longer opens reads as "".
[[nodiscard]] Expected<std::vector<Connection>> ListConnections(DB& db);
// The same rows as ListConnections, no password opened. A password sealed under a key that is
// gone still counts as set.
[[nodiscard]] Expected<std::vector<ConnectionEntry>> ListConnectionEntries(DB& db);
// "连接不存在" when the id does not exist.
[[nodiscard]] Expected<Connection> GetConnection(DB& db, int64_t id);
// Inserts when ID is 0 (last in its group), else updates; the record's id. Updating an id that
// does not exist is the error "连接不存在". An update that changes host, port or user drops the
// ssh alias: the record no longer describes what the alias names.
[[nodiscard]] Expected<int64_t> SaveConnection(DB& db, Connection c);
// A missing id is no error.
[[nodiscard]] Status DeleteConnection(DB& db, int64_t id);
// Exchanges the record with the one delta places away in its group; positions become 0..n-1.
[[nodiscard]] Status MoveConnection(DB& db, int64_t id, int delta);
// Position i for the i-th id, for ids of that group only.
[[nodiscard]] Status ReorderConnections(DB& db, const std::string& group, const std::vector<int64_t>& ids);

}  // namespace store
