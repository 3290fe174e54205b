#include "store/data_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "store/app_password.h"
#include "store/crypto.h"
#include "store/settings.h"

namespace store {

using pellmor::Expected;
using pellmor::Fail;

namespace {

using namespace setting;

constexpr char kMsgDataKeyNotReady[] = "数据密钥未就绪";
constexpr char kMsgProgramPasswordWrong[] = "程序密码错误";
constexpr char kMsgProgramPasswordEmpty[] = "程序密码为空";
constexpr char kMsgUnlockBeforeClear[] = "请先解锁后再清除程序密码";

// Whether the key is locked away: wrapped under a program password that is still set. Read
// strictly, since reading a failure as "no password" would make a fresh key over the real one.
Expected<bool> KeyIsPasswordProtected(DB& db) {
  auto wrap = ReadSetting(db, kDataKeyWrap);
  if (!wrap) return tl::unexpected(wrap.error());
  if (!*wrap || !IsWrappedDataKey(**wrap)) return false;
  auto hash = ReadSetting(db, kAppPasswordHash);
  if (!hash) return tl::unexpected(hash.error());
  return *hash && !(*hash)->empty();
}

// The migrated form of one stored password, or nothing when it stays as it is.
Expected<std::optional<std::string>> MigratedValue(const std::string& value) {
  if (value.empty()) return std::optional<std::string>();
  if (pellmor::StartsWith(value, crypto_constants::kSealedPrefix)) {
    // Sealed values are resealed only when they open under an older key; one that opens under
    // nothing is left for the user to re-enter.
    if (!NeedsReencrypt(value)) return std::optional<std::string>();
  }
  auto sealed = EncryptSecret(value);
  if (!sealed) return tl::unexpected(sealed.error());
  return std::optional<std::string>(std::move(*sealed));
}

struct PasswordRow {
  int64_t id = 0;
  std::string password;
};

// Seals the password column of one table. The rows are read completely before any update.
// `table` comes only from the fixed list in migrateEncryptSecrets.
Status MigrateTable(sqlite::Connection& c, const std::string& table, bool queryErrorsFatal) {
  std::vector<PasswordRow> rows;
  {
    auto st = c.Prepare("SELECT id, password FROM " + table);
    if (!st) return queryErrorsFatal ? Status(tl::unexpected(st.error())) : Status();
    for (;;) {
      auto row = st->Step();
      if (!row) return queryErrorsFatal ? Status(tl::unexpected(row.error())) : Status();
      if (!*row) break;
      rows.push_back({st->Int(0), st->Text(1)});
    }
  }
  std::vector<PasswordRow> changed;
  for (auto& r : rows) {
    auto v = MigratedValue(r.password);
    if (!v) return tl::unexpected(v.error());
    if (*v) changed.push_back({r.id, std::move(**v)});
  }
  if (changed.empty()) return {};
  auto tx = sqlite::Transaction::Begin(c, true);
  if (!tx) return tl::unexpected(tx.error());
  auto up = c.Prepare("UPDATE " + table + " SET password=? WHERE id=?");
  if (!up) return tl::unexpected(up.error());
  for (const auto& r : changed) {
    up->Reset();
    up->BindAll(r.password, r.id);
    if (auto s = up->Run(); !s) return s;
  }
  return tx->Commit();
}

}  // namespace

Status DB::ensureDataKey() {
  auto c = Acquire();
  auto locked = KeyIsPasswordProtected(*this);
  if (!locked) return tl::unexpected(locked.error());
  if (*locked) {
    // Starts locked: the key comes back with UnlockDataKey.
    ClearDataKey();
    return {};
  }
  auto stored = ReadSetting(*this, kDataCryptoKey);
  if (!stored) return tl::unexpected(stored.error());
  if (*stored && !pellmor::Trim(**stored).empty()) {
    auto held = InitDataKey(**stored);
    if (!held) return tl::unexpected(held.error());
    return {};
  }
  auto fresh = InitDataKey("");
  if (!fresh) return tl::unexpected(fresh.error());
  // Only fills an empty row: when another process stored a key meanwhile, that key wins and is
  // the one held below.
  auto st = c->Prepare(
      "INSERT INTO settings(key,value) VALUES(?,?)\n"
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value WHERE trim(settings.value, ' "
      "'||char(9,10,11,12,13))=''");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(kDataCryptoKey, *fresh);
  if (auto s = st->Run(); !s) return s;
  auto now = ReadSetting(*this, kDataCryptoKey);
  if (!now) return tl::unexpected(now.error());
  if (*now && **now != *fresh) {
    auto held = InitDataKey(**now);
    if (!held) return tl::unexpected(held.error());
  }
  return {};
}

Status DB::migrateEncryptSecrets() {
  auto c = Acquire();
  if (!c) return Fail("db not open");
  if (auto s = MigrateTable(*c, "connections", true); !s) return s;
  if (auto s = MigrateTable(*c, "databases", false); !s) return s;
  if (auto s = MigrateTable(*c, "web_passwords", false); !s) return s;
  auto master = ReadSettingOr(*this, kMasterPassword, "");
  if (!master) return tl::unexpected(master.error());
  auto v = MigratedValue(*master);
  if (!v) return tl::unexpected(v.error());
  if (*v) return SetSetting(*this, kMasterPassword, **v);
  return {};
}

Expected<bool> HasWrappedDataKey(DB& db) {
  auto wrap = ReadSettingOr(db, kDataKeyWrap, "");
  if (!wrap) return tl::unexpected(wrap.error());
  return IsWrappedDataKey(*wrap);
}

Status UnlockDataKey(DB& db, std::string_view password) {
  auto c = db.Acquire();
  auto hasPass = HasAppPassword(db);
  if (!hasPass) return tl::unexpected(hasPass.error());
  if (!*hasPass) return db.ensureDataKey();
  auto verified = VerifyAppPassword(db, password);
  if (!verified) return tl::unexpected(verified.error());
  if (!*verified) return Fail(kMsgProgramPasswordWrong);
  auto wrap = ReadSettingOr(db, kDataKeyWrap, "");
  if (!wrap) return tl::unexpected(wrap.error());
  if (IsWrappedDataKey(*wrap)) {
    auto key = UnwrapDataKey(*wrap, password);
    if (!key) return tl::unexpected(key.error());
    if (auto s = SetDataKeyBytes(key->view()); !s) return s;
    (void)DeleteSetting(db, kDataCryptoKey);
  } else {
    // A password was set but the key never got wrapped: wrap it now, and drop the plain form in
    // the same transaction.
    if (auto s = db.ensureDataKey(); !s) return s;
    auto key = HeldDataKey();
    if (!key) return Fail(kMsgDataKeyNotReady);
    auto wrapped = WrapDataKey(key->view(), password);
    if (!wrapped) return tl::unexpected(wrapped.error());
    auto tx = sqlite::Transaction::Begin(*c, /*immediate=*/true);
    if (!tx) return tl::unexpected(tx.error());
    if (auto s = SetSetting(db, kDataKeyWrap, *wrapped); !s) return s;
    (void)DeleteSetting(db, kDataCryptoKey);
    if (auto s = tx->Commit(); !s) return s;
  }
  return db.migrateEncryptSecrets();
}

Status LockDataKey(DB& db) {
  auto hasPass = HasAppPassword(db);
  if (!hasPass) return tl::unexpected(hasPass.error());
  auto wrapped = HasWrappedDataKey(db);
  if (!wrapped) return tl::unexpected(wrapped.error());
  if (*hasPass && *wrapped) ClearDataKey();
  return {};
}

Status ProtectDataKeyWithPassword(DB& db, std::string_view password) {
  auto c = db.Acquire();
  if (pellmor::Trim(password).empty()) return Fail(kMsgProgramPasswordEmpty);
  auto key = HeldDataKey();
  if (!key) {
    if (auto s = db.ensureDataKey(); !s) return s;
    key = HeldDataKey();
    if (!key) return Fail(kMsgDataKeyNotReady);
  }
  auto wrapped = WrapDataKey(key->view(), password);
  if (!wrapped) return tl::unexpected(wrapped.error());
  if (auto s = SetSetting(db, kDataKeyWrap, *wrapped); !s) return s;
  return DeleteSetting(db, kDataCryptoKey);
}

Status UnprotectDataKeyAfterClearPassword(DB& db) {
  auto c = db.Acquire();
  auto key = HeldDataKey();
  if (!key) return Fail(kMsgUnlockBeforeClear);
  if (auto s = SetSetting(db, kDataCryptoKey, Base64Encode(key->view())); !s) return s;
  return DeleteSetting(db, kDataKeyWrap);
}

Status CheckStoredDataKey(DB& db) {
  auto c = db.Acquire();
  auto has = sqlite::QueryInt(*c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='settings'");
  if (!has) return tl::unexpected(has.error());
  if (has->value_or(0) == 0) return {};
  auto locked = KeyIsPasswordProtected(db);
  if (!locked) return tl::unexpected(locked.error());
  if (*locked) return {};
  auto stored = ReadSetting(db, kDataCryptoKey);
  if (!stored) return tl::unexpected(stored.error());
  std::string text = pellmor::Trim(stored->value_or(""));
  if (text.empty()) return {};
  auto raw = Base64Decode(text);
  if (!raw) return tl::unexpected(raw.error());
  bool ok = raw->size() == DataKey::kSize;
  raw->assign(raw->size(), '\0');
  if (!ok) return Fail("数据密钥长度无效");
  return {};
}

}  // namespace store
