// Known-answer and behaviour tests of the secret-protection primitives. The fixed sealed and
// wrapped texts below were produced by an independent AES-GCM/PBKDF2 implementation, so they pin
// the stored formats byte for byte.
#include "store/crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "store/crypto_constants.h"

namespace store {
namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: a plain char of 0x80 or more can be negative, and the shift would
  // then index in front of the digit table.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time, so "0a" gives one byte of value 10; a single digit left at the end
  // is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Makes predictable keys, salts and nonces in which every byte differs from its neighbour:
// Range(0x30, 32) is 0x30 to 0x4f. Swapped or shifted bytes therefore show up.
std::string Range(int first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>(first + i);
  return out;
}

// Every test starts and ends with no key held: the holder is process-wide.
class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDataKey(); }
  void TearDown() override { ClearDataKey(); }

  // A failed assertion here leaves only this helper; the test is marked as failed but keeps
  // running.
  static void Hold(const std::string& bytes) { ASSERT_TRUE(SetDataKeyBytes(bytes).has_value()); }
  // Gives the host material for legacy keys, with the fixed fallback when the machine reports no
  // name, so a value sealed under it can be opened wherever the test runs.
  static std::string HostMaterial() {
    std::string host = platform::HostName();
    return host.empty() ? std::string(crypto_constants::kLegacyFallbackMaterial) : host;
  }
};

// ---- Base64 ----

TEST(Base64, Rfc4648VectorsBothWays) {
  // The first rows cover every padding length. The "\xfb\xff" row needs both "+" and "/", and the
  // zero bytes need an explicit length, as a plain literal would end at the first of them.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    auto decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, plain);
  }
}

TEST(Base64, RejectsMalformedText) {
  // Decoding is strict: padding is required, the URL alphabet with "-" and "_" is refused, and so
  // are blanks and line ends. In "Zh==" the letter h has the value 33, binary 100001, but one byte
  // uses just its top two bits; the rest must be zero, as in "Zg==". Otherwise several texts would
  // decode to the same bytes.
  const char* cases[] = {
      "Zg",       "Zg=",  "Zm9vY", "Z===",  "====",   "Zm9v=", "Zm=v", "=Zm9v",
      "Zg==Zg==", "Zm-v", "Zm_v",  " Zm9v", "Zm9v\n", "Zm 9v", "Zh==", "Zm9=",  // last two: stray low bits
  };
  for (const char* text : cases) EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  auto bad = Base64Decode("Zm-v");
  ASSERT_FALSE(bad.has_value());
  // The position in the message counts from one: "-" is the third character.
  EXPECT_EQ(bad.error().message, "Base64 数据无效（第 3 个字符）");
}

// ---- Primitives with published vectors ----

TEST(Pbkdf2, Rfc7914Vectors) {
  // Sixty-four bytes are two SHA-256 blocks, so the joining of blocks is checked too and not just
  // the first one.
  auto a = Pbkdf2HmacSha256("passwd", "salt", 1, 64);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(Hex(*a),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  auto b = Pbkdf2HmacSha256("Password", "NaCl", 80000, 64);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(Hex(*b),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

// The published GCM test cases 13-15 (AES-256, no additional data).
TEST(AesGcm, PublishedVectorsSealAndOpen) {
  struct Case {
    const char *key, *nonce, *plain, *sealed;
  };
  // The sealed text is the ciphertext followed by the 16-byte tag. With empty plain text the tag
  // is all there is, which is why the first row still expects 32 hex digits.
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    auto sealed = AesGcmSeal(Unhex(c.key), Unhex(c.nonce), Unhex(c.plain));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(Hex(*sealed), c.sealed);
    auto opened = AesGcmOpen(Unhex(c.key), Unhex(c.nonce), Unhex(c.sealed));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(Hex(*opened), c.plain);
  }
}

TEST(AesGcm, TamperedOrShortInputFailsToOpen) {
  const std::string key(32, '\x01'), nonce(12, '\x02');
  auto sealed = AesGcmSeal(key, nonce, "secret");
  ASSERT_TRUE(sealed.has_value());
  // Six bytes of text and sixteen of tag make 22. One bit is flipped in each in turn, so a change
  // anywhere in ciphertext or tag has to be noticed.
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    std::string bad = *sealed;
    bad[i] ^= 0x01;
    auto opened = AesGcmOpen(key, nonce, bad);
    ASSERT_FALSE(opened.has_value()) << "byte " << i;
    EXPECT_EQ(opened.error().message, "解密失败");
  }
  // Fifteen bytes cannot even hold a tag. The length must be checked before the tag is split off,
  // or the size of the text would go below zero.
  EXPECT_FALSE(AesGcmOpen(key, nonce, sealed->substr(0, 15)).has_value());
  EXPECT_FALSE(AesGcmOpen(std::string(32, '\x03'), nonce, *sealed).has_value());
}

// The legacy key must never change: values sealed under it exist only in users' stores.
TEST(LegacyKey, FixedPrefixAndFallbackMaterial) {
  EXPECT_EQ(crypto_constants::kLegacyKeyPrefix.size(), 18u);
  EXPECT_EQ(Hex(LegacyMachineKey("farpoint-vessel").view()),
            "b46cb537d5b76f8cb1ccc9ed1be6433929bfb81994c82d2a34d31737222722fb");
  const auto materials = LegacyKeyMaterials();
  // The order is machine identifier, host material, fixed fallback. The first may be empty on a
  // machine that gives no identifier; the second may not.
  EXPECT_EQ(materials[0], platform::MachineGuid());
  EXPECT_FALSE(materials[1].empty());
  EXPECT_EQ(materials[2], "farpoint-vessel");
}

// ---- Holder ----

TEST_F(CryptoTest, HolderSetsRefusesWrongLengthAndClears) {
  EXPECT_FALSE(HeldDataKey().has_value());
  const std::string key = Range(1, 32);
  Hold(key);
  ASSERT_TRUE(HeldDataKey().has_value());
  EXPECT_EQ(HeldDataKey()->view(), key);

  // Nothing, one byte too few and one too many: the length must be exactly 32.
  for (std::size_t len : {0u, 31u, 33u}) {
    auto r = SetDataKeyBytes(std::string(len, 'k'));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "数据密钥长度无效");
  }
  EXPECT_EQ(HeldDataKey()->view(), key) << "a refused key must not replace the held one";

  ClearDataKey();
  EXPECT_FALSE(HeldDataKey().has_value());
}

TEST_F(CryptoTest, InitDataKeyMakesOrReadsTheKey) {
  auto made = InitDataKey("  ");
  ASSERT_TRUE(made.has_value());
  // A blank argument asks for a new key. Its 32 bytes fill eleven groups of three, the last one
  // padded, and come back as 44 characters of Base64.
  EXPECT_EQ(made->size(), 44u);
  ASSERT_TRUE(HeldDataKey().has_value());
  EXPECT_EQ(Base64Encode(HeldDataKey()->view()), *made);

  ClearDataKey();
  // A key that was stored as text may come with blanks or a line end around it. The returned text
  // is the clean form, equal to the one first made.
  auto again = InitDataKey(" " + *made + "\r\n");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(Base64Encode(HeldDataKey()->view()), *made);

  auto other = InitDataKey("");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *made) << "a fresh key is drawn each time";
}

TEST_F(CryptoTest, InitDataKeyErrorsLeaveNoNewKey) {
  auto bad_text = InitDataKey("not base64!");
  ASSERT_FALSE(bad_text.has_value());
  // The expected text is taken from the decoder itself, which pins that its message is passed on
  // unchanged.
  EXPECT_EQ(bad_text.error().message, Base64Decode("not base64!").error().message);
  // Well-formed Base64 of just 16 bytes: it gets past the decoder and must fail on the length.
  auto short_key = InitDataKey(Base64Encode(Range(0, 16)));
  ASSERT_FALSE(short_key.has_value());
  EXPECT_EQ(short_key.error().message, "数据密钥长度无效");
  EXPECT_FALSE(HeldDataKey().has_value());
}

TEST_F(CryptoTest, ConcurrentReadersSeeWholeKeys) {
  // Each key repeats one letter, so a mix of old and new bytes equals neither and is counted as
  // torn.
  const std::string a(32, 'a'), b(32, 'b');
  Hold(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto k = HeldDataKey();
        // Finding no key is fine, because the writer clears the holder now and then.
        if (k && k->view() != a && k->view() != b) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Every third round clears the key and the others set b for even and a for odd: b, a, clear,
    // a, b, clear. Readers thus meet changes between two keys as well as to and from none.
    if (i % 3 == 2) {
      ClearDataKey();
    } else {
      ASSERT_TRUE(SetDataKeyBytes(i % 2 ? a : b).has_value());
    }
  }
  // The flag must be set before the joins, as the readers loop until they see it. The counter is
  // read after them, when nobody can add to it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

// ---- Password wrapping ----

constexpr char kFixtureWrapped[] =
    "WK1:"
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGyxuahIfaKSogvIapaLSUhalQojIS5JHU0xSA70bZY4kRAkbqCslYGn9xEMHryEHyg="
    "=";

TEST_F(CryptoTest, DeriveKnownAnswerIgnoresBlanksAroundPassword) {
  const std::string salt = Range(0, 16);
  // All three differ only in the blanks around the password and must give the same key.
  for (const char* password : {"correct horse", "  correct horse \t", "\ncorrect horse"}) {
    auto key = DeriveDataKeyFromPassword(password, salt);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(Hex(key->view()), "831eaeded0a66f4ddfa58486d867b312a2346e7b3c0edc6effcb737dd151e442") << password;
  }
  // Blanks inside the password count: two between the words give another key.
  auto inner = DeriveDataKeyFromPassword("correct  horse", salt);
  ASSERT_TRUE(inner.has_value());
  EXPECT_NE(Hex(inner->view()), "831eaeded0a66f4ddfa58486d867b312a2346e7b3c0edc6effcb737dd151e442");
}

TEST_F(CryptoTest, DeriveRefusesBlankPasswordAndShortSalt) {
  auto blank = DeriveDataKeyFromPassword(" \t ", Range(0, 16));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message, "程序密码为空");
  // Seven bytes of salt are refused and eight are accepted, which fixes the lower limit.
  auto short_salt = DeriveDataKeyFromPassword("pw", Range(0, 7));
  ASSERT_FALSE(short_salt.has_value());
  EXPECT_EQ(short_salt.error().message, "密钥盐无效");
  EXPECT_TRUE(DeriveDataKeyFromPassword("pw", Range(0, 8)).has_value());
}

TEST_F(CryptoTest, UnwrapsFixtureWrappedByAnotherImplementation) {
  EXPECT_TRUE(IsWrappedDataKey(std::string("  ") + kFixtureWrapped + "\n"));
  auto key = UnwrapDataKey(std::string(" ") + kFixtureWrapped + " ", "  correct horse ");
  ASSERT_TRUE(key.has_value()) << key.error().message;
  // The wrapped key was the bytes 0x40 to 0x5f. Blanks around both the wrapped text and the
  // password are ignored.
  EXPECT_EQ(key->view(), Range(0x40, 32));
}

TEST_F(CryptoTest, WrapRoundTripAndShape) {
  const std::string key = Range(0x20, 32);
  auto first = WrapDataKey(key, "s3cret pass");
  auto second = WrapDataKey(key, "s3cret pass");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->substr(0, 4), "WK1:");
  EXPECT_EQ(first->size(), 4u + 104u);
  // The payload is 16 bytes of salt, 12 of nonce, the 32-byte key and a 16-byte tag, 76 in all.
  // Base64 turns that into 26 groups of four, the 104 characters checked above.
  EXPECT_EQ(Base64Decode(first->substr(4))->size(), 76u);
  EXPECT_NE(*first, *second) << "fresh salt and nonce each time";
  for (const auto& wrapped : {*first, *second}) {
    auto back = UnwrapDataKey(wrapped, " s3cret pass  ");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->view(), key);
  }
  EXPECT_FALSE(HeldDataKey().has_value()) << "wrapping never touches the holder";
}

TEST_F(CryptoTest, WrapRefusesBadKeyOrBlankPassword) {
  // One byte short of a key: it is refused here, since once wrapped it could not be used as a data
  // key after unwrapping.
  auto bad_key = WrapDataKey(Range(0, 31), "pw");
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().message, "数据密钥长度无效");
  auto blank = WrapDataKey(Range(0, 32), "   ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message, "程序密码为空");
}

TEST_F(CryptoTest, UnwrapErrors) {
  // Dropping the four characters of "WK1:" leaves the Base64 part, whose decoded bytes are cut to
  // chosen lengths below.
  const std::string payload = *Base64Decode(std::string_view(kFixtureWrapped).substr(4));
  // A correctly wrapped 16-byte key: authentic, but of the wrong length.
  const std::string salt = Range(0, 16), nonce = Range(16, 12);
  auto wrapping = DeriveDataKeyFromPassword("correct horse", salt);
  ASSERT_TRUE(wrapping.has_value());
  // Built by hand in the stored order of salt, nonce and sealed bytes, because WrapDataKey refuses
  // a key of this length.
  const std::string short_key =
      "WK1:" + Base64Encode(salt + nonce + *AesGcmSeal(wrapping->view(), nonce, Range(0, 16)));

  struct Case {
    std::string text, password, message;
  };
  // Salt, nonce and tag take 44 bytes, so 40 is too short to try, while 44 is tried and fails like
  // a wrong password. Cutting the text to 50 characters leaves 46 after the prefix, which is no
  // multiple of four and so no valid Base64. The last row opens correctly, so the key length has
  // to be checked after the opening.
  const Case cases[] = {
      {kFixtureWrapped, "wrong horse", "程序密码错误，无法解开数据密钥"},
      {"WK1:" + Base64Encode(payload.substr(0, 40)), "correct horse", "数据密钥包装过短"},
      {"WK1:" + Base64Encode(payload.substr(0, 44)), "correct horse", "程序密码错误，无法解开数据密钥"},
      {"TG1:" + std::string(kFixtureWrapped + 4), "correct horse", "不是口令保护的数据密钥"},
      {"", "correct horse", "不是口令保护的数据密钥"},
      {"WK1:%%%%", "correct horse", "数据密钥包装损坏"},
      {std::string(kFixtureWrapped).substr(0, 50), "correct horse", "数据密钥包装损坏"},
      {kFixtureWrapped, "  ", "程序密码为空"},
      {short_key, "correct horse", "数据密钥长度无效"},
  };
  for (const Case& c : cases) {
    auto r = UnwrapDataKey(c.text, c.password);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// ---- Sealing ----

constexpr char kFixtureSealed[] = "TG1:ERERERERERERERER7YudTDH79Fm5J+LkQfsy8yyAsizNkvHV/1qALKY=";  // key 0xa0..0xbf
constexpr char kFixtureLegacy[] = "TG1:IiIiIiIiIiIiIiIijkO++e52F+sVXfqq4XD+wlR8y8SlSELp8A==";      // fallback key

TEST_F(CryptoTest, EncryptNeedsHeldKeyExceptForEmpty) {
  auto r = EncryptSecret("pw");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "数据密钥未就绪：请先解锁程序密码");
  // Empty input is answered before a key is asked for, so records without a password can be saved
  // while the store is locked.
  auto empty = EncryptSecret("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST_F(CryptoTest, SealRoundTripFreshNonceAndShape) {
  Hold(Range(0x30, 32));
  const std::string secret = "pa55 wörd 密码";
  auto a = EncryptSecret(secret);
  auto b = EncryptSecret(secret);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->substr(0, 4), "TG1:");
  // Twelve bytes of nonce, the text and a 16-byte tag. The length of the secret counts bytes, not
  // characters: in UTF-8 this one has 17, which makes 45.
  EXPECT_EQ(Base64Decode(a->substr(4))->size(), 12 + secret.size() + 16);
  EXPECT_EQ(*DecryptSecret(*a), secret);
  EXPECT_EQ(*DecryptSecret(*b), secret);
  EXPECT_FALSE(NeedsReencrypt(*a));
}

TEST_F(CryptoTest, OpensFixtureSealedByAnotherImplementation) {
  // The fixture was sealed under the bytes 0xa0 to 0xbf, so exactly this key must be held to open
  // it.
  Hold(Range(0xa0, 32));
  auto plain = DecryptSecret(kFixtureSealed);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "s3cret-密码");
  ClearDataKey();
  // With no key held, opening reports the general failure; the message about unlocking belongs to
  // EncryptSecret.
  auto locked = DecryptSecret(kFixtureSealed);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().message, "解密失败");
}

TEST_F(CryptoTest, DecryptPlainBrokenAndForeignValues) {
  Hold(Range(0x30, 32));
  // Only the exact prefix "TG1:" at the very start marks a sealed value. Everything else,
  // including a lower-case prefix or one after a blank, is plain text and comes back unchanged.
  for (const char* plain : {"", "hunter2", "TG", "TG1", "tg1:abcd", " TG1:AAAA"}) {
    auto r = DecryptSecret(plain);
    ASSERT_TRUE(r.has_value()) << plain;
    EXPECT_EQ(*r, plain);
  }
  auto bad_base64 = DecryptSecret("TG1:!!!!");
  ASSERT_FALSE(bad_base64.has_value());
  EXPECT_EQ(bad_base64.error().message, Base64Decode("!!!!").error().message);

  const std::string sealed = *EncryptSecret("secret");
  std::string payload = *Base64Decode(sealed.substr(4));
  // The last byte belongs to the tag, so this value has the right shape and fails only when it is
  // checked.
  payload.back() ^= 0x40;
  const std::string tampered = "TG1:" + Base64Encode(payload);
  const std::string too_short = "TG1:" + Base64Encode(Range(0, 5));
  // Intact, but sealed under a key that is neither held nor one of the legacy keys.
  const std::string foreign = *SealSecretWithKey(DataKey(Range(0x70, 32).data()), "secret");
  for (const std::string& text : {tampered, too_short, foreign, std::string("TG1:")}) {
    auto r = DecryptSecret(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message, "解密失败") << text;
    // A value that cannot be opened cannot be sealed again, so it must not be reported as waiting
    // for that.
    EXPECT_FALSE(NeedsReencrypt(text)) << text;
    // Sealing such a text as if it were a new password would hide the loss behind a value that
    // opens. EncryptSecret refuses and asks for the password again.
    auto reseal = EncryptSecret(text);
    ASSERT_FALSE(reseal.has_value()) << text;
    EXPECT_EQ(reseal.error().message, "密码密文无效，请重新输入密码");
  }
}

TEST_F(CryptoTest, LegacyHostNameSealedValueOpensAndIsResealed) {
  // SealSecretWithKey takes its key as an argument, so this works while nothing is held.
  const std::string legacy = *SealSecretWithKey(LegacyMachineKey(HostMaterial()), "old secret");

  // Locked: machine-bound values still open, but nothing asks for a reseal.
  EXPECT_EQ(*DecryptSecret(legacy), "old secret");
  EXPECT_FALSE(NeedsReencrypt(legacy));

  Hold(Range(0x30, 32));
  EXPECT_EQ(*DecryptSecret(legacy), "old secret");
  // Now there is a data key to move to, and a value that opens under a legacy key is due for it.
  EXPECT_TRUE(NeedsReencrypt(legacy));

  auto resealed = EncryptSecret(legacy);
  ASSERT_TRUE(resealed.has_value());
  EXPECT_NE(*resealed, legacy);
  EXPECT_FALSE(NeedsReencrypt(*resealed));
  // Opened by hand, with the first 12 bytes as nonce and the rest as sealed text. DecryptSecret
  // would prove nothing here, as it tries the legacy keys as well.
  ASSERT_TRUE(AesGcmOpen(Range(0x30, 32), Base64Decode(resealed->substr(4))->substr(0, 12),
                         Base64Decode(resealed->substr(4))->substr(12))
                  .has_value())
      << "resealed under the held data key, not the legacy key";
}

TEST_F(CryptoTest, LegacyFallbackAndMachineIdValuesOpen) {
  Hold(Range(0x30, 32));
  // This value depends on no property of the machine, so it has to open everywhere.
  EXPECT_EQ(*DecryptSecret(kFixtureLegacy), "legacy-pw");
  EXPECT_TRUE(NeedsReencrypt(kFixtureLegacy));
  const std::string machine = platform::MachineGuid();
  // Without a machine identifier there is no such key to test, and this part is left out.
  if (!machine.empty()) {
    const std::string sealed = *SealSecretWithKey(LegacyMachineKey(machine), "by machine");
    EXPECT_EQ(*DecryptSecret(sealed), "by machine");
    EXPECT_TRUE(NeedsReencrypt(sealed));
  }
}

TEST_F(CryptoTest, NeedsReencryptOnlyForNonEmptySealedValues) {
  Hold(Range(0x30, 32));
  // SealSecretWithKey does seal an empty text, which gives a value with a prefix but nothing
  // inside. EncryptSecret does not make such values but has to accept them.
  const std::string sealed_empty = *SealSecretWithKey(LegacyMachineKey("farpoint-vessel"), "");
  EXPECT_EQ(*DecryptSecret(sealed_empty), "");
  // The third value is under a legacy key and would be due for a reseal if it held any text.
  for (const std::string& text : {std::string(""), std::string("plain"), sealed_empty}) {
    EXPECT_FALSE(NeedsReencrypt(text)) << text;
  }
  auto reseal_empty = EncryptSecret(sealed_empty);
  ASSERT_TRUE(reseal_empty.has_value());
  EXPECT_EQ(*reseal_empty, "") << "an empty value is never sealed";
}

TEST_F(CryptoTest, EncryptOfValueSealedUnderHeldKeyReseals) {
  Hold(Range(0xa0, 32));
  auto again = EncryptSecret(kFixtureSealed);
  ASSERT_TRUE(again.has_value());
  // The value is opened and sealed again with a fresh nonce, so the text differs while the secret
  // stays the same. Sealed twice, it would open to the fixture text.
  EXPECT_NE(*again, kFixtureSealed);
  EXPECT_EQ(*DecryptSecret(*again), "s3cret-密码");
}

}  // namespace
}  // namespace store
