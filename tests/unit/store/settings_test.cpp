// Settings on a real store file: defaults, normal forms, the write order of SaveSettings, and
// setting, changing and clearing the program password.
#include "store/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "store/app_password.h"
#include "store/crypto.h"
#include "store/data_key.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

using nlohmann::json;
using testing::SecretStoreTest;

// Adds nothing to its base. SetUp there only clears the held key, so each test calls Open() itself
// and can restart the store midway.
class SettingsTest : public SecretStoreTest {};

// A record whose values are already in normal form, so they are stored as given. Both passwords
// are empty: saving it sets no program password.
Settings Plain() {
  Settings s;
  s.XshellPath = "/opt/xshell/Xshell.exe";
  s.Theme = "dark";
  s.LockIdleMinutes = 5;
  s.RdpLaunchMode = "file";
  return s;
}

TEST_F(SettingsTest, StoreWithoutRowsReadsDefaults) {
  DB& db = Open();
  // Opening a store writes rows of its own, the plain data key among them, so the table has to be
  // emptied to see pure defaults.
  Exec("DELETE FROM settings");
  Settings s = *GetSettings(db);
  EXPECT_EQ(s.XshellPath, "");
  EXPECT_EQ(s.MasterPassword, "");
  EXPECT_EQ(s.Theme, "light");
  EXPECT_FALSE(s.HasAppPassword);
  EXPECT_EQ(s.AppPassword, "");
  EXPECT_FALSE(s.ClearAppPassword);
  EXPECT_FALSE(s.LockMinimizeTray);
  EXPECT_EQ(s.LockIdleMinutes, 0);
  EXPECT_EQ(s.RdpLaunchMode, "legacy");
  // With no stored hash there is nothing to check against, and any password passes, the empty one
  // included.
  EXPECT_TRUE(*VerifyAppPassword(db, "anything"));
  EXPECT_TRUE(*VerifyAppPassword(db, ""));
}

TEST_F(SettingsTest, SavedValuesAreStoredInNormalForm) {
  DB& db = Open();
  struct Case {
    std::string theme, storedTheme;
    int idle;
    std::string storedIdle;
    std::string rdp, storedRdp;
  };
  // Names are matched after trimming and lowercasing, with several spellings leading to one stored
  // form; an unknown theme becomes "light". Idle minutes are held to 0..240, so 500 is stored as
  // 240 and -3 as 0.
  const Case cases[] = {
      {"Shadcn-DARK ", "modern-dark", 500, "240", "RDP", "file"}, {"blue", "light", -3, "0", "mstsc", "legacy"},
      {" graphite", "dark", 240, "240", " new ", "file"},         {"", "light", 0, "0", "", "legacy"},
      {"ModernDark", "modern-dark", 17, "17", "File", "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    Settings s;
    s.Theme = c.theme;
    s.LockIdleMinutes = c.idle;
    s.RdpLaunchMode = c.rdp;
    // All cases write to the same store, so each save must also replace what the previous one
    // left.
    ASSERT_TRUE(SaveSettings(db, s));
    EXPECT_EQ(Raw("theme"), c.storedTheme);
    EXPECT_EQ(Raw("lockIdleMinutes"), c.storedIdle);
    EXPECT_EQ(Raw("rdpLaunchMode"), c.storedRdp);
    Settings back = *GetSettings(db);
    EXPECT_EQ(back.Theme, c.storedTheme);
    EXPECT_EQ(back.LockIdleMinutes, std::stoi(c.storedIdle));
    EXPECT_EQ(back.RdpLaunchMode, c.storedRdp);
  }
}

TEST_F(SettingsTest, StoredIdleMinutesReadAsClampedIntegerOrZero) {
  DB& db = Open();
  // The whole text must be a number: "12abc" gives 0, not 12. A number that fits is clamped, 999
  // to 240 and -7 to 0, but one too long for an integer gives 0 rather than the upper limit.
  const std::pair<std::string, int> cases[] = {
      {"abc", 0}, {"12abc", 0}, {"", 0}, {"-7", 0}, {"999", 240}, {"+30", 30}, {"99999999999999999999", 0}, {"45", 45},
  };
  for (const auto& [stored, want] : cases) {
    // Written past SaveSettings, which would have normalised the value before it reached the
    // table.
    ExecBound("INSERT OR REPLACE INTO settings(key,value) VALUES('lockIdleMinutes',?)", stored);
    EXPECT_EQ(GetSettings(db)->LockIdleMinutes, want) << stored;
  }
  // Only "1" exactly turns the tray option on.
  for (const char* v : {"true", " 1", "yes", "2"}) {
    ExecBound("INSERT OR REPLACE INTO settings(key,value) VALUES('lockMinimizeTray',?)", v);
    EXPECT_FALSE(GetSettings(db)->LockMinimizeTray) << v;
  }
  ExecBound("INSERT OR REPLACE INTO settings(key,value) VALUES('lockMinimizeTray',?)", "1");
  EXPECT_TRUE(GetSettings(db)->LockMinimizeTray);
}

TEST_F(SettingsTest, SavingTheSameRecordAgainWritesOnlyTheMasterPassword) {
  DB& db = Open();
  Settings s = Plain();
  ASSERT_TRUE(SaveSettings(db, s));
  // The counter only grows when rows are written, so an equal value after the second save means no
  // statement touched a row.
  int64_t before = db.TotalChanges();
  ASSERT_TRUE(SaveSettings(db, s));
  EXPECT_EQ(db.TotalChanges(), before) << "unchanged plain values are not written again";

  s.MasterPassword = "xshell-master";
  ASSERT_TRUE(SaveSettings(db, s));
  std::string first = Raw("masterPassword");
  before = db.TotalChanges();
  ASSERT_TRUE(SaveSettings(db, s));
  std::string second = Raw("masterPassword");
  EXPECT_EQ(db.TotalChanges(), before + 1) << "a fresh nonce makes a new sealed text every time";
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("TG1:")) << first;
  EXPECT_EQ(GetSettings(db)->MasterPassword, "xshell-master");

  // An empty master password clears the stored one.
  s.MasterPassword.clear();
  ASSERT_TRUE(SaveSettings(db, s));
  EXPECT_EQ(Raw("masterPassword"), "");
}

TEST_F(SettingsTest, MasterPasswordThatNoLongerOpensReadsEmpty) {
  DB& db = Open();
  // Seals under a key of 32 'z' bytes instead of the held one: the text is well formed but cannot
  // be opened. Reading the settings must still succeed, with only this field empty.
  ASSERT_TRUE(SetSetting(db, "masterPassword", *SealSecretWithKey(DataKey(std::string(32, 'z').data()), "x")));
  EXPECT_EQ(GetSettings(db)->MasterPassword, "");
}

TEST_F(SettingsTest, SettingAPasswordWrapsTheKeyAndKeepsSecretsReadable) {
  DB& db = Open();
  // Without a program password the data key lies in this row as plain Base64, the same form
  // HeldBase64() returns, so the two can be compared directly.
  std::string key = Raw("dataCryptoKey");
  Settings s = Plain();
  s.MasterPassword = "m-secret";
  // Sealed before any program password exists; it has to stay readable through every password
  // change below.
  ASSERT_TRUE(SaveSettings(db, s));

  // The outer blanks are deliberate: the hash keeps them, while the key wrapping trims them.
  s.AppPassword = "  open sesame ";
  ASSERT_TRUE(SaveSettings(db, s));
  std::string hash = Raw("appPasswordHash");
  // A bcrypt hash is 60 characters long; its prefix names the variant 2b and cost 10.
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_TRUE(hash.starts_with("$2b$10$")) << hash;
  EXPECT_TRUE(CheckAppPasswordHash(hash, "  open sesame "));
  EXPECT_FALSE(CheckAppPasswordHash(hash, "open sesame")) << "the hash covers the untrimmed password";
  std::string wrap = Raw("dataKeyWrap");
  EXPECT_TRUE(wrap.starts_with("WK1:"));
  EXPECT_EQ(wrap.size(), 4u + 104u);
  // The plain key must be gone once the wrapped one is stored, or the password would protect
  // nothing.
  EXPECT_EQ(Raw("dataCryptoKey"), "<none>");
  EXPECT_EQ(HeldBase64(), key) << "the same key stays held, only its stored form changed";
  EXPECT_TRUE(GetSettings(db)->HasAppPassword);
  // The password itself is not handed back; callers learn only that one is set.
  EXPECT_EQ(GetSettings(db)->AppPassword, "");
  EXPECT_TRUE(*VerifyAppPassword(db, "  open sesame "));
  // The trimmed text would unwrap the key, yet it is refused here because this check goes by the
  // hash.
  EXPECT_FALSE(*VerifyAppPassword(db, "open sesame"));
  EXPECT_FALSE(*VerifyAppPassword(db, ""));

  // The wrapped key opens with the trimmed password, too (the wrapping key trims).
  auto unwrapped = UnwrapDataKey(wrap, "open sesame");
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(Base64Encode(unwrapped->view()), key);

  // Changing it: rewrapped under the new password, the old one no longer opens it.
  s.AppPassword = "second";
  // The key is already held, so it can be rewrapped without the old password being given.
  ASSERT_TRUE(SaveSettings(db, s));
  EXPECT_NE(Raw("dataKeyWrap"), wrap);
  EXPECT_FALSE(*VerifyAppPassword(db, "  open sesame "));
  EXPECT_TRUE(*VerifyAppPassword(db, "second"));
  EXPECT_EQ(UnwrapDataKey(Raw("dataKeyWrap"), "open sesame").error().message, "程序密码错误，无法解开数据密钥");

  // A new process needs the new password.
  DB& again = Reopen();
  // Only the wrapped form is on disk now, so opening the store cannot load the key by itself.
  EXPECT_FALSE(HeldDataKey());
  EXPECT_EQ(UnlockDataKey(again, "  open sesame ").error().message, "程序密码错误");
  ASSERT_TRUE(UnlockDataKey(again, "second"));
  EXPECT_EQ(HeldBase64(), key);
  // The text was sealed before the first password was set. It still opens because only the
  // wrapping changed, not the key.
  EXPECT_EQ(GetSettings(again)->MasterPassword, "m-secret");
}

TEST_F(SettingsTest, ClearingThePasswordTurnsTheLockOptionsOffAndUnwrapsTheKey) {
  DB& db = Open();
  std::string key = Raw("dataCryptoKey");
  Settings s = Plain();
  s.LockMinimizeTray = true;
  s.LockIdleMinutes = 30;
  s.AppPassword = "pw";
  ASSERT_TRUE(SaveSettings(db, s));
  EXPECT_EQ(Raw("lockMinimizeTray"), "1");
  EXPECT_EQ(Raw("lockIdleMinutes"), "30");

  // Clearing wins over a new password given in the same record.
  s.AppPassword = "ignored when clearing";
  s.ClearAppPassword = true;
  // The record still asks for the tray lock and 30 idle minutes; clearing overrides both, since a
  // lock without a password makes no sense.
  ASSERT_TRUE(SaveSettings(db, s));
  EXPECT_EQ(Raw("lockMinimizeTray"), "0");
  EXPECT_EQ(Raw("lockIdleMinutes"), "0");
  EXPECT_EQ(Raw("appPasswordHash"), "<none>");
  EXPECT_EQ(Raw("dataKeyWrap"), "<none>");
  // The very key from before the password is written back in plain, so nothing needs to be sealed
  // again.
  EXPECT_EQ(Raw("dataCryptoKey"), key);
  Settings back = *GetSettings(db);
  EXPECT_FALSE(back.HasAppPassword);
  EXPECT_FALSE(back.LockMinimizeTray);
  EXPECT_EQ(back.LockIdleMinutes, 0);

  // The next process holds the same key without asking.
  Reopen();
  EXPECT_EQ(HeldBase64(), key);
}

TEST_F(SettingsTest, BlankPasswordIsRefusedAfterThePlainSettingsWereWritten) {
  DB& db = Open();
  Settings s = Plain();
  // Not empty as text, so it counts as a request to set a password, but nothing is left after
  // trimming.
  s.AppPassword = " \t ";
  auto st = SaveSettings(db, s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "程序密码为空");
  EXPECT_EQ(Raw("appPasswordHash"), "<none>");
  EXPECT_EQ(Raw("dataKeyWrap"), "<none>");
  // The refusal comes before the key is wrapped, so the plain key is still there and the store
  // opens without a password.
  EXPECT_NE(Raw("dataCryptoKey"), "<none>");
  EXPECT_EQ(Raw("theme"), "dark") << "steps before the password stay written";
}

TEST_F(SettingsTest, LockedStoreRefusesSealingAndClearing) {
  DB& db = Open();
  Settings s = Plain();
  s.AppPassword = "pw";
  ASSERT_TRUE(SaveSettings(db, s));
  // After the restart the store has a hash and a wrapped key but holds no data key.
  DB& locked = Reopen();
  ASSERT_FALSE(HeldDataKey());

  Settings edit = Plain();
  edit.Theme = "modern";
  edit.MasterPassword = "new master";
  auto st = SaveSettings(locked, edit);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "数据密钥未就绪：请先解锁程序密码");
  EXPECT_EQ(Raw("theme"), "modern") << "the steps before the master password stay written";
  EXPECT_EQ(Raw("masterPassword"), "<none>");

  Settings clear = Plain();
  clear.ClearAppPassword = true;
  // Clearing has to write the plain key, which is not available while locked. Dropping the wrapped
  // form anyway would lose the only stored copy.
  st = SaveSettings(locked, clear);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "请先解锁后再清除程序密码");
  EXPECT_NE(Raw("appPasswordHash"), "<none>");
  EXPECT_TRUE(*HasWrappedDataKey(locked));
}

// The second write of a password change fails (disk full, store busy): the hash, the key's
// stored forms and the plain key stay as they were, so the old password (or none) still opens
// the store after a restart.
TEST_F(SettingsTest, PasswordChangeWithAFailingKeyWriteKeepsTheOldPassword) {
  struct Case {
    const char* name;
    const char* before;  // the password set beforehand, "" for none
    bool clear;
    const char* after;
    const char* refusedKey;  // the key-form write the trigger refuses
  };
  // Setting and changing both store a wrapped key, while clearing stores the plain one, so the
  // refused row differs.
  const Case cases[] = {
      {"set", "", false, "new pw", "dataKeyWrap"},
      {"change", "old pw", false, "new pw", "dataKeyWrap"},
      {"clear", "old pw", true, "", "dataCryptoKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is closed before it is removed, and the held key is dropped so that the next store
    // begins with its own.
    Restart();
    std::filesystem::remove(path_);
    DB& db = Open();
    Settings s = Plain();
    s.MasterPassword = "m-secret";
    if (*c.before) s.AppPassword = c.before;
    ASSERT_TRUE(SaveSettings(db, s));
    const std::string key = HeldBase64();
    const std::string hash = Raw("appPasswordHash"), wrap = Raw("dataKeyWrap"), plain = Raw("dataCryptoKey");

    // The row may be absent or present depending on the case, so both kinds of write are refused.
    // Temporary triggers belong to the connection and vanish when the store is closed, leaving the
    // reopened store unaffected.
    for (const char* op : {"INSERT", "UPDATE"})
      Exec(
          fmt::format("CREATE TEMP TRIGGER refuse_{0} BEFORE {0} ON settings WHEN NEW.key = '{1}' "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                      op, c.refusedKey));
    Settings change = Plain();
    change.MasterPassword = "m-secret";
    change.AppPassword = c.after;
    change.ClearAppPassword = c.clear;
    auto st = SaveSettings(db, change);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "disk full");
    // The hash is the write that had already gone through; finding the old one shows it was rolled
    // back together with the key.
    EXPECT_EQ(Raw("appPasswordHash"), hash);
    EXPECT_EQ(Raw("dataKeyWrap"), wrap);
    EXPECT_EQ(Raw("dataCryptoKey"), plain);

    DB& again = Reopen();
    // Without an earlier password the plain key is loaded on opening and there is nothing to
    // unlock.
    if (*c.before) {
      ASSERT_TRUE(UnlockDataKey(again, c.before));
    }
    EXPECT_EQ(HeldBase64(), key);
    EXPECT_EQ(GetSettings(again)->MasterPassword, "m-secret");
  }
}

TEST(SettingsJson, EveryKeyIsWrittenAndMissingOrWrongValuesReadAsZero) {
  Settings s;
  s.XshellPath = "x";
  s.LockIdleMinutes = 7;
  json j = s;
  for (const char* k : {"xshellPath", "masterPassword", "theme", "hasAppPassword", "appPassword", "clearAppPassword",
                        "lockMinimizeTray", "lockIdleMinutes", "rdpLaunchMode"})
    EXPECT_TRUE(j.contains(k)) << k;
  // Together with the list above this pins the exact set of keys; a new field needs both changed.
  EXPECT_EQ(j.size(), 9u);
  EXPECT_EQ(j["lockIdleMinutes"], 7);

  Settings back = json::parse(R"({"theme":"dark","lockIdleMinutes":"12","lockMinimizeTray":1,
                                  "appPassword":null,"clearAppPassword":true})")
                      .get<Settings>();
  EXPECT_EQ(back.Theme, "dark");
  // A number given as text is not converted, just as the 1 for the tray option is not taken as
  // true. Null and missing strings both read as "".
  EXPECT_EQ(back.LockIdleMinutes, 0);
  EXPECT_FALSE(back.LockMinimizeTray);
  EXPECT_EQ(back.AppPassword, "");
  EXPECT_TRUE(back.ClearAppPassword);
  EXPECT_EQ(back.XshellPath, "");

  // A whole number written as a fraction is accepted. Values outside int stop at its limits
  // instead of wrapping round; the 0..240 range is not applied here but when settings are saved or
  // read from the store.
  EXPECT_EQ(json::parse(R"({"lockIdleMinutes":15.0})").get<Settings>().LockIdleMinutes, 15);
  EXPECT_EQ(json::parse(R"({"lockIdleMinutes":1e300})").get<Settings>().LockIdleMinutes, 2147483647);
  EXPECT_EQ(json::parse(R"({"lockIdleMinutes":-99999999999})").get<Settings>().LockIdleMinutes, -2147483648);
}

}  // namespace
}  // namespace store
