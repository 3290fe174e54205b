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

Status SetSetting(DB& db, const std::string& key, const std::string& value) {
  auto c = db.Acquire();
  if (GetSetting(db, key, "") == value) return {};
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

bool HasAppPassword(DB& db) { return !GetSetting(db, kAppPasswordHash, "").empty(); }

Settings GetSettings(DB& db) {
  auto c = db.Acquire();
  Settings s;
  auto master = DecryptSecret(GetSetting(db, kMasterPassword, ""));
  if (master) s.MasterPassword = std::move(*master);
  s.LockIdleMinutes = ClampIdleMinutes(ParseDecimal(GetSetting(db, kLockIdleMinutes, "0")));
  s.XshellPath = GetSetting(db, kXshellPath, "");
  s.Theme = GetTheme(db);
  s.HasAppPassword = HasAppPassword(db);
  s.LockMinimizeTray = GetSetting(db, kLockMinimizeTray, "0") == "1";
  s.RdpLaunchMode = NormalizeRdpLaunchMode(GetSetting(db, kRdpLaunchMode, "legacy"));
  return s;
}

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

  if (s.ClearAppPassword) {
    // Without a password nothing locks, so the lock options go off with it.
    (void)SetSetting(db, kLockMinimizeTray, "0");
    (void)SetSetting(db, kLockIdleMinutes, "0");
    if (auto st = UnprotectDataKeyAfterClearPassword(db); !st) return st;
    return DeleteSetting(db, kAppPasswordHash);
  }
  if (s.AppPassword.empty()) return {};
  if (pellmor::Trim(s.AppPassword).empty()) return Fail("程序密码为空");
  // The hash goes in before the key is rewrapped: a store with a hash but an unwrapped key is
  // recovered by the next unlock, while a wrapped key without a hash would not be.
  auto hash = HashAppPassword(s.AppPassword);
  if (!hash) return tl::unexpected(hash.error());
  if (auto st = SetSetting(db, kAppPasswordHash, *hash); !st) return st;
  return ProtectDataKeyWithPassword(db, s.AppPassword);
}

bool VerifyAppPassword(DB& db, std::string_view password) {
  std::string hash = GetSetting(db, kAppPasswordHash, "");
  if (hash.empty()) return true;
  return CheckAppPasswordHash(hash, password);
}

}  // namespace store
