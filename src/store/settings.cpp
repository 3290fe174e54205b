#include "store/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/text.h"
#include "store/app_password.h"
#include "store/crypto.h"
#include "store/data_key.h"
#include "store/settings_normalize.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

using namespace setting;

int ClampIdleMinutes(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, kMaxLockIdleMinutes)); }

// A decimal integer with an optional sign and nothing else; anything unreadable is 0.
int64_t ParseDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

void ReadString(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

void ReadBool(const json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}

// Pages send numbers as doubles at times; out-of-range values saturate instead of wrapping.
void ReadInt(const json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  constexpr int64_t kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  if (it->is_number_unsigned()) {
    out = static_cast<int>(std::min<uint64_t>(it->get<uint64_t>(), kMax));
  } else if (it->is_number_integer()) {
    out = static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), kMin, kMax));
  } else if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d)) out = static_cast<int>(std::clamp<double>(std::trunc(d), kMin, kMax));
  }
}

}  // namespace

void to_json(json& j, const Settings& s) {
  j = json{{"xshellPath", s.XshellPath},
           {"masterPassword", s.MasterPassword},
           {"theme", s.Theme},
           {"hasAppPassword", s.HasAppPassword},
           {"appPassword", s.AppPassword},
           {"clearAppPassword", s.ClearAppPassword},
           {"lockMinimizeTray", s.LockMinimizeTray},
           {"lockIdleMinutes", s.LockIdleMinutes},
           {"rdpLaunchMode", s.RdpLaunchMode}};
  if (s.TerminalProgram && !s.TerminalProgram->empty()) j["terminalProgram"] = *s.TerminalProgram;
}

void from_json(const json& j, Settings& s) {
  s = Settings{};
  if (!j.is_object()) return;
  ReadString(j, "xshellPath", s.XshellPath);
  ReadString(j, "masterPassword", s.MasterPassword);
  ReadString(j, "theme", s.Theme);
  ReadBool(j, "hasAppPassword", s.HasAppPassword);
  ReadString(j, "appPassword", s.AppPassword);
  ReadBool(j, "clearAppPassword", s.ClearAppPassword);
  ReadBool(j, "lockMinimizeTray", s.LockMinimizeTray);
  ReadInt(j, "lockIdleMinutes", s.LockIdleMinutes);
  ReadString(j, "rdpLaunchMode", s.RdpLaunchMode);
  if (auto it = j.find("terminalProgram"); it != j.end() && it->is_string()) s.TerminalProgram = it->get<std::string>();
}

std::string GetSetting(DB& db, const std::string& key, const std::string& fallback) {
  auto c = db.Acquire();
  if (!c) return fallback;
  auto st = c->Prepare("SELECT value FROM settings WHERE key=?");
  if (!st) return fallback;
  st->Bind(1, key);
  auto row = st->Step();
  if (!row || !*row) return fallback;
  return st->Text(0);
}

Expected<std::optional<std::string>> ReadSetting(DB& db, const std::string& key) {
  auto c = db.Acquire();
  auto st = c->Prepare("SELECT value FROM settings WHERE key=?");
  if (!st) return tl::unexpected(st.error());
  st->Bind(1, key);
  auto row = st->Step();
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(st->Text(0));
}

Expected<std::string> ReadSettingOr(DB& db, const std::string& key, const std::string& fallback) {
  auto v = ReadSetting(db, key);
  if (!v) return tl::unexpected(v.error());
  return v->value_or(fallback);
}

Status SetSetting(DB& db, const std::string& key, const std::string& value) {
  auto c = db.Acquire();
  auto current = ReadSettingOr(db, key, "");
  if (!current) return tl::unexpected(current.error());
  if (*current == value) return {};
  auto st =
      c->Prepare("INSERT INTO settings(key,value) VALUES(?,?)\nON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(key, value);
  return st->Run();
}

Status DeleteSetting(DB& db, const std::string& key) {
  auto c = db.Acquire();
  auto st = c->Prepare("DELETE FROM settings WHERE key=?");
  if (!st) return tl::unexpected(st.error());
  st->Bind(1, key);
  return st->Run();
}

std::string GetTheme(DB& db) { return NormalizeTheme(GetSetting(db, kTheme, "light")); }

Expected<bool> HasAppPassword(DB& db) {
  auto hash = ReadSettingOr(db, kAppPasswordHash, "");
  if (!hash) return tl::unexpected(hash.error());
  return !hash->empty();
}

Expected<Settings> GetSettings(DB& db) {
  auto c = db.Acquire();
  // Read strictly: the page saves what it was shown, so a default shown for a failed read would
  // be written back over the real value.
  pellmor::Status failed;
  auto read = [&](const char* key, const char* fallback) {
    if (!failed) return std::string();
    auto v = ReadSettingOr(db, key, fallback);
    if (!v) failed = tl::unexpected(v.error());
    return v ? std::move(*v) : std::string();
  };
  Settings s;
  std::string master = read(kMasterPassword, "");
  s.LockIdleMinutes = ClampIdleMinutes(ParseDecimal(read(kLockIdleMinutes, "0")));
  s.XshellPath = read(kXshellPath, "");
  s.Theme = NormalizeTheme(read(kTheme, "light"));
  s.HasAppPassword = !read(kAppPasswordHash, "").empty();
  s.LockMinimizeTray = read(kLockMinimizeTray, "0") == "1";
  s.RdpLaunchMode = NormalizeRdpLaunchMode(read(kRdpLaunchMode, "legacy"));
  s.TerminalProgram = read(kTerminalProgram, "");
  if (!failed) return tl::unexpected(failed.error());
  auto plain = DecryptSecret(master);
  if (plain) s.MasterPassword = std::move(*plain);
  return s;
}

namespace {

// The password part of a save, run inside the caller's transaction.
Status savePassword(DB& db, const Settings& s) {
  if (s.ClearAppPassword) {
    // Without a password nothing locks, so the lock options go off with it.
    (void)SetSetting(db, kLockMinimizeTray, "0");
    (void)SetSetting(db, kLockIdleMinutes, "0");
    if (auto st = UnprotectDataKeyAfterClearPassword(db); !st) return st;
    return DeleteSetting(db, kAppPasswordHash);
  }
  auto hash = HashAppPassword(s.AppPassword);
  if (!hash) return tl::unexpected(hash.error());
  if (auto st = SetSetting(db, kAppPasswordHash, *hash); !st) return st;
  return ProtectDataKeyWithPassword(db, s.AppPassword);
}

}  // namespace

Status SaveSettings(DB& db, const Settings& s) {
  auto c = db.Acquire();
  if (auto st = SetSetting(db, kXshellPath, s.XshellPath); !st) return st;
  if (auto st = SetSetting(db, kTheme, NormalizeTheme(s.Theme)); !st) return st;
  auto master = EncryptSecret(s.MasterPassword);
  if (!master) return tl::unexpected(master.error());
  if (auto st = SetSetting(db, kMasterPassword, *master); !st) return st;
  if (auto st = SetSetting(db, kLockMinimizeTray, s.LockMinimizeTray ? "1" : "0"); !st) return st;
  if (auto st = SetSetting(db, kLockIdleMinutes, std::to_string(ClampIdleMinutes(s.LockIdleMinutes))); !st) return st;
  if (auto st = SetSetting(db, kRdpLaunchMode, NormalizeRdpLaunchMode(s.RdpLaunchMode)); !st) return st;
  if (s.TerminalProgram)
    if (auto st = SetSetting(db, kTerminalProgram, pellmor::Trim(*s.TerminalProgram)); !st) return st;

  if (!s.ClearAppPassword) {
    if (s.AppPassword.empty()) return {};
    if (pellmor::Trim(s.AppPassword).empty()) return Fail("程序密码为空");
  }
  auto tx = sqlite::Transaction::Begin(*c, /*immediate=*/true);
  if (!tx) return tl::unexpected(tx.error());
  if (auto st = savePassword(db, s); !st) return st;
  return tx->Commit();
}

Expected<bool> VerifyAppPassword(DB& db, std::string_view password) {
  auto hash = ReadSettingOr(db, kAppPasswordHash, "");
  if (!hash) return tl::unexpected(hash.error());
  if (hash->empty()) return true;
  return CheckAppPasswordHash(*hash, password);
}

}  // namespace store
