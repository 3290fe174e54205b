// The data key's life in a real store file: creation and reuse, sealing of legacy secrets at
// open and at unlock, locking, and stores whose key cannot be read.
#include "store/data_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "store/app_password.h"
#include "store/crypto.h"
#include "store/settings.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

using testing::SecretStoreTest;

// The helpers write and read the tables through raw SQL, so a test can plant text the store's save
// functions would have sealed and can see what really lies in the file.
class DataKeyTest : public SecretStoreTest {
 protected:
  // The passwords reach the rows exactly as given. In a fresh store each row becomes id 1 of its
  // table, which is the id Password() reads by default.
  void InsertLegacyRows(const std::string& conn, const std::string& db, const std::string& web) {
    ExecBound("INSERT INTO connections(name,host,updated_at,password) VALUES('c','h','t',?)", conn);
    ExecBound("INSERT INTO databases(name,host,updated_at,password) VALUES('d','h','t',?)", db);
    ExecBound("INSERT INTO web_passwords(title,updated_at,password) VALUES('w','t',?)", web);
  }
  std::string Password(const std::string& table, int id = 1) {
    return Text("SELECT password FROM " + table + " WHERE id=" + std::to_string(id));
  }
  // Rebuilds the key that host-sealed values were made with: from the host name, or from the fixed
  // fallback material when that name is empty. It must match the store's own derivation, otherwise
  // the row sealed with it would stay unreadable at the next open.
  static DataKey HostKey() {
    std::string host = platform::HostName();
    return LegacyMachineKey(host.empty() ? std::string(crypto_constants::kLegacyFallbackMaterial) : host);
  }
  // Reads the settings, changes the one field and saves the whole record, so the other settings
  // keep their values. Saving is what puts the data key under the password. A failed ASSERT_TRUE
  // ends just this helper, and the calling test goes on.
  void SetPassword(DB& db, const std::string& pw) {
    Settings s = *GetSettings(db);
    s.AppPassword = pw;
    auto st = SaveSettings(db, s);
    ASSERT_TRUE(st) << st.error().message;
  }
};

TEST_F(DataKeyTest, FreshStoreMakesAKeyAndTheNextOpenReusesIt) {
  Open();
  std::string key = Raw("dataCryptoKey");
  // Base64 writes 4 characters for each started group of 3 bytes: 32 bytes make 11 groups, so 44
  // characters, the last one being padding.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(Base64Decode(key)->size(), 32u);
  EXPECT_EQ(HeldBase64(), key);

  Reopen();
  EXPECT_EQ(Raw("dataCryptoKey"), key);
  EXPECT_EQ(HeldBase64(), key);

  // Blanks around the stored text are ignored on read and left in place.
  Exec("UPDATE settings SET value=' " + key + "\n' WHERE key='dataCryptoKey'");
  Reopen();
  EXPECT_EQ(HeldBase64(), key);
  EXPECT_EQ(Raw("dataCryptoKey"), " " + key + "\n");

  // An empty row is filled with a new key.
  Exec("UPDATE settings SET value='  ' WHERE key='dataCryptoKey'");
  Reopen();
  EXPECT_EQ(Raw("dataCryptoKey").size(), 44u);
  EXPECT_EQ(HeldBase64(), Raw("dataCryptoKey"));
}

TEST_F(DataKeyTest, TheStoreFileIsPrivateToTheUser) {
  Open();
  auto perms = std::filesystem::status(path_).permissions();
  // The mask keeps the nine read, write and execute bits, so the mode has to be exactly 0600: a
  // single group or other bit fails the check.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DataKeyTest, PlainAndHostSealedSecretsAreSealedUnderTheDataKeyAtTheNextOpen) {
  Open();
  std::string hostSealed = *SealSecretWithKey(HostKey(), "from-old-version");
  // Sealed under 32 bytes of 'q', which is neither the data key nor the host key, so the open has
  // no key that reads it.
  std::string foreign = *SealSecretWithKey(DataKey(std::string(32, 'q').data()), "lost");
  InsertLegacyRows("conn-pw", "db-pw", "");
  ExecBound("INSERT INTO connections(name,host,updated_at,password) VALUES('c2','h','t',?)", hostSealed);
  ExecBound("INSERT INTO connections(name,host,updated_at,password) VALUES('c3','h','t',?)", foreign);
  ExecBound("INSERT INTO settings(key,value) VALUES('masterPassword',?)", "master-pw");
  // The value is already sealed, but not under the data key, and that is enough for it to count as
  // needing work.
  EXPECT_TRUE(NeedsReencrypt(hostSealed));

  DB& db = Reopen();
  for (const auto& [table, id, plain] : {std::tuple<std::string, int, std::string>{"connections", 1, "conn-pw"},
                                         {"connections", 2, "from-old-version"},
                                         {"databases", 1, "db-pw"}}) {
    std::string stored = Password(table, id);
    SCOPED_TRACE(table + std::to_string(id));
    EXPECT_TRUE(stored.starts_with("TG1:")) << stored;
    EXPECT_EQ(*DecryptSecret(stored), plain);
    EXPECT_FALSE(NeedsReencrypt(stored));
  }
  // The stored text itself has changed, so the host-sealed value was replaced and is not merely
  // still readable.
  EXPECT_NE(Password("connections", 2), hostSealed);
  EXPECT_EQ(Password("connections", 3), foreign) << "a value no key opens is left for the user";
  EXPECT_EQ(Password("web_passwords"), "") << "empty stays empty";
  EXPECT_TRUE(Raw("masterPassword").starts_with("TG1:"));
  // The settings reader opens the sealed value, so callers see the plain text while the row holds
  // the sealed one.
  EXPECT_EQ(GetSettings(db)->MasterPassword, "master-pw");

  // Already migrated: the next open writes nothing.
  std::string before = FileBytes();
  Reopen();
  Restart();
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(DataKeyTest, WithAPasswordANewProcessHoldsNoKeyUntilUnlocked) {
  DB& first = Open();
  std::string key = Raw("dataCryptoKey");
  SetPassword(first, "pw");
  // Plain rows (from an older version, say) cannot be sealed while locked: the open leaves them
  // for the unlock instead of failing on them.
  InsertLegacyRows("plain-while-locked", "", "web-pw");

  DB& db = Reopen();
  // The file now holds the key in wrapped form, so opening it yields no key, and sealing has to
  // fail rather than store plain text.
  EXPECT_FALSE(HeldDataKey());
  auto sealed = EncryptSecret("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message, "数据密钥未就绪：请先解锁程序密码");

  std::string before = FileBytes();
  // Differs from the real password in case alone, so the comparison must be case-sensitive.
  auto wrong = UnlockDataKey(db, "PW");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "程序密码错误");
  EXPECT_FALSE(HeldDataKey());
  EXPECT_EQ(FileBytes(), before) << "a wrong password changes nothing";
  EXPECT_EQ(Password("connections"), "plain-while-locked");

  // One unlock does two jobs: it brings the original key back into memory, then seals the plain
  // rows the locked open had to leave.
  ASSERT_TRUE(UnlockDataKey(db, "pw"));
  EXPECT_EQ(HeldBase64(), key);
  EXPECT_EQ(*DecryptSecret(Password("connections")), "plain-while-locked");
  EXPECT_EQ(*DecryptSecret(Password("web_passwords")), "web-pw");
  EXPECT_EQ(Raw("dataCryptoKey"), "<none>");

  ASSERT_TRUE(LockDataKey(db));
  EXPECT_FALSE(HeldDataKey());
  // Locking drops the key from memory but keeps its wrapped form, so a second unlock yields the
  // same key and rows sealed earlier still open.
  ASSERT_TRUE(UnlockDataKey(db, "pw"));
  EXPECT_EQ(HeldBase64(), key);
}

TEST_F(DataKeyTest, LockKeepsAnUnprotectedKeyAndUnlockWithoutPasswordJustHoldsIt) {
  DB& db = Open();
  std::string key = Raw("dataCryptoKey");
  // With no password there is no wrapped copy to get the key back from, so locking succeeds and
  // leaves the key held.
  ASSERT_TRUE(LockDataKey(db));
  EXPECT_EQ(HeldBase64(), key);
  // Drops the key from memory by hand, because LockDataKey would keep it here. The unlock then
  // takes the plain row and accepts any text, as there is no password to check it against.
  ClearDataKey();
  ASSERT_TRUE(UnlockDataKey(db, "whatever"));
  EXPECT_EQ(HeldBase64(), key);
  EXPECT_EQ(Raw("dataCryptoKey"), key);
}

TEST_F(DataKeyTest, AKeyThatWasNeverWrappedIsWrappedAtUnlock) {
  Open();
  std::string key = Raw("dataCryptoKey");
  // A password hash without a wrapped key, as a save interrupted between the two would leave.
  ExecBound("INSERT INTO settings(key,value) VALUES('appPasswordHash',?)", *HashAppPassword("pw"));
  DB& db = Reopen();
  EXPECT_EQ(HeldBase64(), key) << "the plain key is still the one in use";
  EXPECT_FALSE(*HasWrappedDataKey(db));

  // The password is checked against the stored hash before anything is wrapped. Otherwise a
  // mistyped one would become the password that protects the key.
  EXPECT_EQ(UnlockDataKey(db, "nope").error().message, "程序密码错误");
  EXPECT_EQ(Raw("dataCryptoKey"), key);
  ASSERT_TRUE(UnlockDataKey(db, "pw"));
  EXPECT_TRUE(*HasWrappedDataKey(db));
  EXPECT_EQ(Raw("dataCryptoKey"), "<none>");
  // Unwrapping by hand gives the first key again, so the unlock wrapped the existing key and did
  // not make a new one, which would have orphaned every sealed row.
  EXPECT_EQ(Base64Encode(UnwrapDataKey(Raw("dataKeyWrap"), "pw")->view()), key);

  // From the first wrap on, an open starts locked, unlike the open above that still found the
  // plain key.
  Reopen();
  EXPECT_FALSE(HeldDataKey());
}

TEST_F(DataKeyTest, ProtectAndUnprotectRefuseWhatTheyCannotDo) {
  DB& db = Open();
  // A password of blanks counts as empty, and the refusal comes before any wrapped key is stored.
  EXPECT_EQ(ProtectDataKeyWithPassword(db, "  ").error().message, "程序密码为空");
  EXPECT_EQ(Raw("dataKeyWrap"), "<none>");

  SetPassword(db, "pw");
  Reopen();
  // Clearing the password means storing the key in plain form again, which needs the key in
  // memory. The wrapped copy must survive the refusal, since it is the one way back to the key.
  // The calls go through *db_ because db refers to the store opened before Reopen.
  EXPECT_EQ(UnprotectDataKeyAfterClearPassword(*db_).error().message, "请先解锁后再清除程序密码");
  EXPECT_TRUE(*HasWrappedDataKey(*db_));
  // Locked, the key cannot be protected anew either: nothing to wrap.
  EXPECT_EQ(ProtectDataKeyWithPassword(*db_, "other").error().message, "数据密钥未就绪");
  EXPECT_EQ(UnlockDataKey(*db_, "pw").has_value(), true) << "the old password still opens it";
}

TEST_F(DataKeyTest, CorruptStoredKeyFailsTheOpenAndLeavesTheFileAlone) {
  Open();
  // Gives the open something to seal, so sealing that ran ahead of the key check would change the
  // file bytes.
  InsertLegacyRows("still-plain", "", "");
  std::string goodKey = Raw("dataCryptoKey");
  Restart();

  struct Case {
    std::string stored;
    std::string error;
    int userVersion;  // below 2 the open would upgrade the schema first
  };
  // The cases cover text that is not Base64, valid Base64 of 16 bytes instead of 32, and the good
  // key without its padding character, 43 characters instead of 44. The last repeats the first at
  // version 1, where a schema upgrade is due as well.
  const Case cases[] = {
      {"not base64 at all!", "Base64 数据无效", 2},
      {Base64Encode(std::string(16, 'k')), "数据密钥长度无效", 2},
      {goodKey.substr(0, 43), "Base64 数据无效", 2},
      {"not base64 at all!", "Base64 数据无效", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " v" + std::to_string(c.userVersion));
    {
      // The row is changed through a plain SQLite connection in its own block, so that connection
      // is closed before the file bytes are taken and the store is opened.
      auto raw = sqlite::Connection::Open(path_);
      ASSERT_TRUE(raw);
      auto st = raw->Prepare("UPDATE settings SET value=? WHERE key='dataCryptoKey'");
      st->Bind(1, c.stored);
      ASSERT_TRUE(st->Run());
      ASSERT_TRUE(raw->Exec("PRAGMA user_version=" + std::to_string(c.userVersion)));
    }
    std::string before = FileBytes();
    auto db = DB::Open(path_);
    ASSERT_FALSE(db);
    EXPECT_NE(db.error().message.find(c.error), std::string::npos) << db.error().message;
    EXPECT_EQ(FileBytes(), before) << "the open must not write before it fails";
    EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
    EXPECT_FALSE(HeldDataKey());
  }
}

TEST_F(DataKeyTest, LegacyPlainKeyBesideAWrappedOneIsIgnoredWhileLocked) {
  // A password protects the key: a stale plain row (even an unreadable one) does not stop the open.
  DB& db = Open();
  SetPassword(db, "pw");
  // An INSERT rather than an UPDATE, because setting the password has already removed the plain
  // row. The unlock goes by the wrapped key and then clears this row away.
  Exec("INSERT INTO settings(key,value) VALUES('dataCryptoKey','garbage')");
  DB& again = Reopen();
  EXPECT_FALSE(HeldDataKey());
  ASSERT_TRUE(UnlockDataKey(again, "pw"));
  EXPECT_EQ(Raw("dataCryptoKey"), "<none>");
}

}  // namespace
}  // namespace store
