#include "store/settings.h"

#include "store/settings_normalize.h"

namespace store {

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

Status SetSetting(DB& db, const std::string& key, const std::string& value) {
  auto c = db.Acquire();
  if (GetSetting(db, key, "") == value) return {};
  auto st = c->Prepare("INSERT INTO settings(key,value) VALUES(?,?)\nON CONFLICT(key) DO UPDATE SET value=excluded.value");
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

std::string GetTheme(DB& db) { return NormalizeTheme(GetSetting(db, "theme", "light")); }

bool HasAppPassword(DB& db) { return !GetSetting(db, "appPasswordHash", "").empty(); }

}  // namespace store
