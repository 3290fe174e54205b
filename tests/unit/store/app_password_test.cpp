#include "store/app_password.h"

#include <gtest/gtest.h>

#include <string>

#include "store/settings_normalize.h"

namespace store {
namespace {

TEST(AppPassword, HashIsBcryptCost10AndVerifies) {
  auto hash = HashAppPassword(" open sesame ");
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_EQ(hash->substr(0, 7), "$2b$10$");
  EXPECT_TRUE(CheckAppPasswordHash(*hash, " open sesame "));
  // The password is compared untrimmed.
  for (const char* wrong : {"open sesame", " open sesame", "", " Open sesame "}) {
    EXPECT_FALSE(CheckAppPasswordHash(*hash, wrong)) << wrong;
  }
  auto again = HashAppPassword(" open sesame ");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *hash) << "a fresh salt each time";
  EXPECT_TRUE(CheckAppPasswordHash(*again, " open sesame "));
}

TEST(AppPassword, EmptyPasswordGivesEmptyHash) {
  auto hash = HashAppPassword("");
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(*hash, "");
}

// A password with a NUL byte would otherwise be hashed and checked cut short at that byte.
TEST(AppPassword, NulBytesAreRefused) {
  const std::string with_nul("abc\0def", 7);
  EXPECT_FALSE(HashAppPassword(with_nul).has_value());
  auto plain = HashAppPassword("abc");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(CheckAppPasswordHash(*plain, with_nul));
}

// Published crypt_blowfish vectors: hashes made by other implementations, all three prefixes.
TEST(AppPassword, VerifiesForeignBcryptHashes) {
  struct Case {
    const char* hash;
    std::string password;
    bool match;
  };
  const Case cases[] = {
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U", true},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*", true},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U*", false},
      {"$2y$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa3", true},
      {"$2b$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa3", true},
      {"$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa3", true},
      {"$2y$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAppPasswordHash(c.hash, c.password), c.match) << c.hash;
}

TEST(AppPassword, NonBcryptTextsNeverMatch) {
  const char* cases[] = {
      "",
      "*0",
      "plain-text-password",
      // The weak-bug "$2x$" variant, DES and MD5 crypt: not accepted as a program password hash.
      "$2x$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e",
      "abJnggxhB/yWI",
      "$1$deadbeef$0Huu6KHrKLVWfqa4WljDE0",
      // Cut short by one character, and with a trailing character.
      "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe",
      "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeWx",
  };
  for (const char* hash : cases) {
    EXPECT_FALSE(CheckAppPasswordHash(hash, "U*U")) << hash;
    EXPECT_FALSE(CheckAppPasswordHash(hash, "\xff\xff\xa3")) << hash;
  }
}

TEST(SettingsNormalize, Theme) {
  const std::pair<const char*, const char*> cases[] = {
      {"light", "light"},
      {"dark", "dark"},
      {"PS", "dark"},
      {" graphite ", "dark"},
      {"modern", "modern"},
      {"Shadcn", "modern"},
      {"modern-dark", "modern-dark"},
      {"ModernDark", "modern-dark"},
      {"ShadCN-Dark ", "modern-dark"},
      {"blue", "light"},
      {"", "light"},
      {"dark mode", "light"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeTheme(in), out) << in;
}

TEST(SettingsNormalize, RdpLaunchMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"file", "file"}, {"RDP", "file"},     {" New\t", "file"},  {"legacy", "legacy"},
      {"", "legacy"},   {"mstsc", "legacy"}, {"files", "legacy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeRdpLaunchMode(in), out) << in;
}

}  // namespace
}  // namespace store
