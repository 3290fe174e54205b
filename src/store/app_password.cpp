/*
 * Turns a password into a bcrypt hash and checks a password against a stored one, both through
 * libcrypt's crypt_r. Hashing draws a fresh salt, so equal passwords give different texts;
 * checking repeats the calculation with the salt held in the stored hash and compares the results.
 * Both refuse a NUL byte.
 */
#include "store/app_password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

#include "common/text.h"

namespace store {

namespace {

constexpr int kBcryptCost = 10;
// 7 characters of "$2b$10$", 22 of salt and 31 of digest make 60.
constexpr std::size_t kBcryptLength = 60;

// crypt_data is large (tens of KB) and holds the key schedule: heap, wiped after use.
struct CryptScratch {
  CryptScratch() : data(std::make_unique<crypt_data>()) {}
  ~CryptScratch() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
  CryptScratch(const CryptScratch&) = delete;
  CryptScratch& operator=(const CryptScratch&) = delete;
  std::unique_ptr<crypt_data> data;
};

bool IsBcryptPrefix(std::string_view hash) {
  return pellmor::StartsWith(hash, "$2a$") || pellmor::StartsWith(hash, "$2b$") || pellmor::StartsWith(hash, "$2y$");
}

}  // namespace

pellmor::Expected<std::string> HashAppPassword(std::string_view password) {
  if (password.empty()) return std::string();
  // crypt() reads a C string: a password with a NUL byte would be hashed cut short at it.
  if (password.find('\0') != std::string_view::npos) return pellmor::Fail("程序密码不能包含空字符");
  char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr) {
    return pellmor::Fail("程序密码加密失败");
  }
  std::string pass(password);
  CryptScratch scratch;
  const char* out = crypt_r(pass.c_str(), setting, scratch.data.get());
  OPENSSL_cleanse(pass.data(), pass.size());
  if (out == nullptr || out[0] == '*') return pellmor::Fail("程序密码加密失败");
  // out points into scratch, so the text is copied before scratch is wiped and freed.
  std::string hash(out);
  if (hash.size() != kBcryptLength) return pellmor::Fail("程序密码加密失败");
  return hash;
}

bool CheckAppPasswordHash(std::string_view hash, std::string_view password) {
  if (hash.size() != kBcryptLength || !IsBcryptPrefix(hash)) return false;
  if (password.find('\0') != std::string_view::npos) return false;
  // The whole hash serves as the setting: crypt_r reads prefix, cost and salt from its start, so a
  // hash made with another cost can still be checked.
  std::string setting(hash);
  std::string pass(password);
  CryptScratch scratch;
  const char* out = crypt_r(pass.c_str(), setting.c_str(), scratch.data.get());
  OPENSSL_cleanse(pass.data(), pass.size());
  if (out == nullptr || out[0] == '*') return false;
  const std::string_view computed(out);
  // The sizes are compared first because CRYPTO_memcmp reads hash.size() bytes from both sides;
  // its running time does not tell where they differ.
  return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

}  // namespace store
