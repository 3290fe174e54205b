/*
 * Keeps one process-wide data key in memory and uses it to turn secrets into authenticated text
 * and back. The key arrives as Base64, as raw bytes or freshly generated, and leaves the holder as
 * copies taken under a lock, so encryption runs without blocking other threads. Sealing draws a
 * nonce, encrypts, then joins nonce, ciphertext and tag into prefixed Base64; opening undoes those
 * steps and falls back to machine-derived keys. Wrapping does the same to the data key itself,
 * under a key derived from a password. A key must be held before secrets can be sealed, though
 * older sealed values can open without one.
 */
#include "store/crypto.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/machine.h"

namespace store {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;
namespace cc = crypto_constants;

namespace {

constexpr char kMsgKeyLength[] = "数据密钥长度无效";
constexpr char kMsgPasswordEmpty[] = "程序密码为空";
constexpr char kMsgBadSalt[] = "密钥盐无效";
constexpr char kMsgNotWrapped[] = "不是口令保护的数据密钥";
constexpr char kMsgWrapCorrupt[] = "数据密钥包装损坏";
constexpr char kMsgWrapShort[] = "数据密钥包装过短";
// Also what a damaged wrapping gives when its length is still plausible, since a failed tag check
// looks the same for a wrong key and for altered bytes.
constexpr char kMsgWrongPassword[] = "程序密码错误，无法解开数据密钥";
constexpr char kMsgKeyNotReady[] = "数据密钥未就绪：请先解锁程序密码";
constexpr char kMsgBadSealed[] = "密码密文无效，请重新输入密码";
constexpr char kMsgCipherCorrupt[] = "密文损坏";
constexpr char kMsgDecryptFailed[] = "解密失败";
// Failures of the crypto library itself; they do not happen on a working system.
constexpr char kMsgRandomFailed[] = "随机数生成失败";
constexpr char kMsgEncryptFailed[] = "加密失败";
constexpr char kMsgDeriveFailed[] = "密钥派生失败";

// Overwrites a string's whole buffer (including spare capacity) when the scope ends.
class WipeOnExit {
 public:
  // Keeps a reference, so declare the guard after the string it watches. Text assigned to the
  // string later is covered too, because the buffer is looked up when the scope ends.
  explicit WipeOnExit(std::string& s) : s_(s) {}
  ~WipeOnExit() {
    // Growing to the current capacity does not reallocate, so the cleanse below reaches the very
    // buffer that held the secret, including bytes left behind by a longer earlier value.
    s_.resize(s_.capacity());
    OPENSSL_cleanse(s_.data(), s_.size());
    s_.clear();
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& s_;
};

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Deleter that lets the AES functions return early at any step without leaking the context, which
// OpenSSL also clears of key material when freeing it.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Read or write `key` only while holding `mu`: shared for copying it out, exclusive for replacing
// or dropping it.
struct Holder {
  std::shared_mutex mu;
  std::optional<DataKey> key;
};

Holder& TheHolder() {
  // Built on first call, which C++ makes thread-safe, so the holder does not depend on
  // initialisation order between source files.
  static Holder h;
  return h;
}

// nonce | ciphertext | tag -> plain text.
Expected<std::string> OpenSealedPayload(const DataKey& key, std::string_view payload) {
  // Taking a substring from beyond the end would throw, so short payloads stop here. The tag
  // length is left to AesGcmOpen: a payload of 20 bytes passes this check, leaves 8 after the
  // nonce and is refused there, as 16 are needed.
  if (payload.size() < cc::kNonceSize) return Fail(kMsgCipherCorrupt);
  return AesGcmOpen(key.view(), payload.substr(0, cc::kNonceSize), payload.substr(cc::kNonceSize));
}

// Returns the 6-bit value of a Base64 character, or -1 for anything outside the alphabet. '=' also
// gives -1, so Base64Decode has to deal with padding before calling this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Takes a zero-based position and reports it counted from 1.
tl::unexpected<pellmor::Error> Base64Error(std::size_t pos) {
  return Fail(fmt::format("Base64 数据无效（第 {} 个字符）", pos + 1));
}

}  // namespace

// ---- DataKey ----

DataKey::DataKey(const void* p) { std::memcpy(bytes_.data(), p, kSize); }

// OPENSSL_cleanse instead of memset, because a compiler may drop a plain memset on an object about
// to be destroyed.
void DataKey::Wipe() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool DataKey::operator==(const DataKey& o) const { return CRYPTO_memcmp(bytes_.data(), o.bytes_.data(), kSize) == 0; }

// ---- Holder ----

std::optional<DataKey> HeldDataKey() {
  Holder& h = TheHolder();
  std::shared_lock lock(h.mu);
  // The copy is made before the lock is released, so a caller can go on using it while another
  // thread replaces or clears the held key.
  return h.key;
}

Status SetDataKeyBytes(std::string_view bytes) {
  // Checked before anything is touched, so a wrong length leaves the previously held key in place.
  // The DataKey constructor below reads 32 bytes without checking.
  if (bytes.size() != DataKey::kSize) return Fail(kMsgKeyLength);
  DataKey key(bytes.data());
  Holder& h = TheHolder();
  std::unique_lock lock(h.mu);
  if (h.key) h.key->Wipe();
  h.key = key;
  return {};
}

void ClearDataKey() {
  Holder& h = TheHolder();
  std::unique_lock lock(h.mu);
  if (h.key) h.key->Wipe();
  h.key.reset();
}

// Holding and storing are separate steps: this only changes memory and hands back the text to
// store. DB::ensureDataKey compares that text with what the database ends up containing and calls
// this again if another process stored its key first.
Expected<std::string> InitDataKey(std::string_view base64_text) {
  std::string text = pellmor::Trim(base64_text);
  if (text.empty()) {
    auto fresh = RandomBytes(DataKey::kSize);
    if (!fresh) return tl::unexpected(fresh.error());
    WipeOnExit wipe(*fresh);
    if (auto held = SetDataKeyBytes(*fresh); !held) return tl::unexpected(held.error());
    return Base64Encode(*fresh);
  }
  auto raw = Base64Decode(text);
  if (!raw) return tl::unexpected(raw.error());
  WipeOnExit wipe(*raw);
  if (raw->size() != DataKey::kSize) return Fail(kMsgKeyLength);
  if (auto held = SetDataKeyBytes(*raw); !held) return tl::unexpected(held.error());
  return text;
}

// ---- Wrapping ----

Expected<DataKey> DeriveDataKeyFromPassword(std::string_view password, std::string_view salt) {
  // Blanks around the password do not count, so " abc " and "abc" derive the same key. Changing
  // the trimming would lock out wrappings made with the old result.
  std::string trimmed = pellmor::Trim(password);
  WipeOnExit wipe(trimmed);
  if (trimmed.empty()) return Fail(kMsgPasswordEmpty);
  if (salt.size() < cc::kMinSaltSize) return Fail(kMsgBadSalt);
  auto out = Pbkdf2HmacSha256(trimmed, salt, cc::kPbkdf2Iterations, DataKey::kSize);
  if (!out) return tl::unexpected(out.error());
  WipeOnExit wipe_out(*out);
  return DataKey(out->data());
}

Expected<std::string> WrapDataKey(std::string_view key, std::string_view password) {
  if (key.size() != DataKey::kSize) return Fail(kMsgKeyLength);
  // The salt is stored in front of the wrapped key because UnwrapDataKey needs the same bytes to
  // derive the wrapping key again. Fresh salt and nonce make two wrappings of one key under one
  // password differ.
  auto salt = RandomBytes(cc::kWrapSaltSize);
  if (!salt) return tl::unexpected(salt.error());
  auto nonce = RandomBytes(cc::kNonceSize);
  if (!nonce) return tl::unexpected(nonce.error());
  auto wrapping = DeriveDataKeyFromPassword(password, *salt);
  if (!wrapping) return tl::unexpected(wrapping.error());
  auto sealed = AesGcmSeal(wrapping->view(), *nonce, key);
  if (!sealed) return tl::unexpected(sealed.error());
  // The joined bytes number 16 + 12 + 32 + 16 = 76, which is 104 Base64 characters, or 108 with
  // the prefix. UnwrapDataKey cuts by these fixed offsets, so the order must not change.
  return std::string(cc::kWrappedPrefix) + Base64Encode(*salt + *nonce + *sealed);
}

Expected<DataKey> UnwrapDataKey(std::string_view text, std::string_view password) {
  std::string trimmed = pellmor::Trim(text);
  if (!pellmor::StartsWith(trimmed, cc::kWrappedPrefix)) return Fail(kMsgNotWrapped);
  auto raw = Base64Decode(std::string_view(trimmed).substr(cc::kWrappedPrefix.size()));
  if (!raw) return Fail(kMsgWrapCorrupt);
  const std::string_view payload = *raw;
  // The minimum is 16 + 12 + 16 = 44 bytes, enough for the cuts below but with no room for a key.
  // Such a payload could at best open to an empty text, which the length check after decryption
  // rejects.
  if (payload.size() < cc::kWrapSaltSize + cc::kNonceSize + cc::kTagSize) return Fail(kMsgWrapShort);
  auto wrapping = DeriveDataKeyFromPassword(password, payload.substr(0, cc::kWrapSaltSize));
  if (!wrapping) return tl::unexpected(wrapping.error());
  auto plain = AesGcmOpen(wrapping->view(), payload.substr(cc::kWrapSaltSize, cc::kNonceSize),
                          payload.substr(cc::kWrapSaltSize + cc::kNonceSize));
  if (!plain) return Fail(kMsgWrongPassword);
  WipeOnExit wipe(*plain);
  if (plain->size() != DataKey::kSize) return Fail(kMsgKeyLength);
  return DataKey(plain->data());
}

bool IsWrappedDataKey(std::string_view text) { return pellmor::StartsWith(pellmor::Trim(text), cc::kWrappedPrefix); }

// ---- Sealing ----

Expected<std::string> SealSecretWithKey(const DataKey& key, std::string_view plain) {
  // GCM loses its protection when a nonce repeats under the same key, so each call draws a new
  // one. For a 5-byte secret the result is 12 + 5 + 16 = 33 bytes, giving 44 Base64 characters and
  // 48 with the prefix.
  auto nonce = RandomBytes(cc::kNonceSize);
  if (!nonce) return tl::unexpected(nonce.error());
  auto sealed = AesGcmSeal(key.view(), *nonce, plain);
  if (!sealed) return tl::unexpected(sealed.error());
  return std::string(cc::kSealedPrefix) + Base64Encode(*nonce + *sealed);
}

Expected<std::string> EncryptSecret(std::string_view plain) {
  if (plain.empty()) return std::string();
  std::string_view to_seal = plain;
  std::string opened;
  // Registered while `opened` is still empty, so the unsealed text assigned further down is wiped
  // on whichever path returns. `to_seal` may point into `opened`, which therefore has to live
  // until sealing is done.
  WipeOnExit wipe(opened);
  if (pellmor::StartsWith(plain, cc::kSealedPrefix)) {
    auto unsealed = DecryptSecret(plain);
    // Text that carries the prefix but does not open is refused, not sealed a second time as if it
    // were a plain password.
    if (!unsealed) return Fail(kMsgBadSealed);
    opened = std::move(*unsealed);
    // An empty value is never sealed, whichever way it arrives.
    if (opened.empty()) return std::string();
    to_seal = opened;
  }
  // Looked up after the empty cases, which therefore succeed even while no key is held.
  auto key = HeldDataKey();
  if (!key) return Fail(kMsgKeyNotReady);
  return SealSecretWithKey(*key, to_seal);
}

std::array<std::string, 3> LegacyKeyMaterials() {
  std::string host = platform::HostName();
  if (host.empty()) host = cc::kLegacyFallbackMaterial;
  return {platform::MachineGuid(), host, std::string(cc::kLegacyFallbackMaterial)};
}

Expected<std::string> DecryptSecret(std::string_view stored) {
  if (stored.empty()) return std::string();
  if (!pellmor::StartsWith(stored, cc::kSealedPrefix)) return std::string(stored);
  // The prefix is cut off first, so a position in a Base64 error counts from the character after
  // it.
  auto payload = Base64Decode(stored.substr(cc::kSealedPrefix.size()));
  if (!payload) return tl::unexpected(payload.error());

  // Candidates in order, each tried once: the held key, then the machine-bound keys. The legacy
  // keys (a file read and a hash each) are only worked out when the held key does not open it.
  std::vector<DataKey> tried;
  auto attempt = [&](const DataKey& key) -> std::optional<std::string> {
    for (const DataKey& seen : tried) {
      // Different materials can give the same key: with an empty host name, the second and third
      // are both the fallback text, and the repeat is skipped here.
      if (seen == key) return std::nullopt;
    }
    tried.push_back(key);
    auto plain = OpenSealedPayload(key, *payload);
    // The reason for a failed attempt is dropped, since the next candidate may still fit. When
    // none does, the caller gets the single message at the end.
    if (!plain) return std::nullopt;
    return std::move(*plain);
  };
  if (auto held = HeldDataKey()) {
    if (auto plain = attempt(*held)) return std::move(*plain);
  }
  for (const std::string& material : LegacyKeyMaterials()) {
    // An empty machine id would otherwise yield a key made from the fixed prefix alone.
    if (material.empty()) continue;
    if (auto plain = attempt(LegacyMachineKey(material))) return std::move(*plain);
  }
  return Fail(kMsgDecryptFailed);
}

bool NeedsReencrypt(std::string_view stored) {
  if (!pellmor::StartsWith(stored, cc::kSealedPrefix)) return false;
  // Success here does not tell which key opened the value, so the payload is opened again below
  // with the held key alone. Success there means the value is up to date; failure means an older
  // key did it.
  auto plain = DecryptSecret(stored);
  if (!plain || plain->empty()) return false;
  WipeOnExit wipe(*plain);
  auto key = HeldDataKey();
  // Without a held key there is nothing to reseal under, so the value is left alone.
  if (!key) return false;
  auto payload = Base64Decode(stored.substr(cc::kSealedPrefix.size()));
  if (!payload) return true;
  auto under_held = OpenSealedPayload(*key, *payload);
  if (!under_held) return true;
  WipeOnExit wipe_held(*under_held);
  return false;
}

// ---- Building blocks ----

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of 3 bytes gives 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const unsigned char* p = Bytes(bytes);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and the missing ones count as zero bits. The single byte 0x41 gives
    // indexes 16 and 16, so "QQ=="; the bytes 0x41 0x42 give 16, 20 and 8, so "QUI=".
    unsigned v = unsigned{p[i]} << 16;
    if (rest == 2) v |= unsigned{p[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4] = {0, 0, 0, 0};
    std::size_t data_chars = 4;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t pos = i + j;
      if (pos >= text.size()) return Base64Error(pos);  // cut short
      if (text[pos] == '=') {
        // Padding: only in the last group, after at least two data characters, up to the end.
        if (j < 2 || i + 4 != text.size()) return Base64Error(pos);
        // Reading one past `pos` stays in range, because the check before it proved that this
        // group ends exactly at the end of the text.
        if (j == 2 && text[pos + 1] != '=') return Base64Error(pos + 1);
        data_chars = j;
        break;
      }
      v[j] = Base64Value(text[pos]);
      if (v[j] < 0) return Base64Error(pos);
    }
    // Positions taken by padding keep the value 0. "QQ==" gives 0x410000, from which only the top
    // byte, 0x41, is output.
    const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out += static_cast<char>((bits >> 16) & 0xff);
    if (data_chars >= 3) out += static_cast<char>((bits >> 8) & 0xff);
    if (data_chars == 4) out += static_cast<char>(bits & 0xff);
    // Bits below the last whole byte must be zero, so every byte string has one encoding.
    if ((data_chars == 2 && (v[1] & 0x0f) != 0) || (data_chars == 3 && (v[2] & 0x03) != 0)) {
      // Points at the last data character, which holds the stray bits. "QR==" has 17 there, whose
      // low four bits are 1, so character 2 is reported.
      return Base64Error(i + data_chars - 1);
    }
  }
  return out;
}

DataKey LegacyMachineKey(std::string_view material) {
  std::string input = std::string(cc::kLegacyKeyPrefix) + std::string(material);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // SHA-256 of a memory buffer cannot fail short of the library being broken; a zero key then
  // simply opens nothing.
  if (EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != DataKey::kSize) {
    OPENSSL_cleanse(input.data(), input.size());
    return DataKey();
  }
  // Copies the first 32 bytes of the larger digest buffer, which the length check above has shown
  // to be filled.
  DataKey key(digest);
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

Expected<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                                       std::size_t length) {
  std::string out(length, '\0');
  static const char kEmpty[] = "";
  // An empty string_view may have a null data pointer, so empty input is redirected to a real
  // address with length 0. The salt is handled likewise.
  const char* pass = password.empty() ? kEmpty : password.data();
  const unsigned char* salt_bytes = salt.empty() ? Bytes(kEmpty) : Bytes(salt);
  if (iterations < 1 ||
      PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt_bytes, static_cast<int>(salt.size()), iterations,
                        EVP_sha256(), static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return Fail(kMsgDeriveFailed);
  }
  return out;
}

Expected<std::string> RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  // Zero bytes is a valid request that gives an empty string without calling the generator.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail(kMsgRandomFailed);
  }
  return out;
}

// The nonce comes from the caller, who must not use it twice with one key.
Expected<std::string> AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain) {
  if (key.size() != cc::kKeySize || nonce.size() != cc::kNonceSize) return Fail(kMsgEncryptFailed);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // GCM ciphertext is as long as the plain text, so 5 bytes need 5 + 16 = 21 with the tag.
  std::string out(plain.size() + cc::kTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  // The order matters: choose the cipher, set the nonce length, and only then load key and nonce,
  // which are read using that length.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1;
  // Empty input skips the update but still gets a tag, so the result is the 16 tag bytes alone.
  if (ok && !plain.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), dst, &len, Bytes(plain), static_cast<int>(plain.size())) == 1 &&
         static_cast<std::size_t>(len) == plain.size();
  }
  int tail = 0;
  // The tag exists only once encryption is finalised. Finalising adds no bytes in GCM, so the tag
  // goes directly behind the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), dst + plain.size(), &tail) == 1 && tail == 0 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(cc::kTagSize), dst + plain.size()) == 1;
  if (!ok) return Fail(kMsgEncryptFailed);
  return out;
}

Expected<std::string> AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (key.size() != cc::kKeySize || nonce.size() != cc::kNonceSize || sealed.size() < cc::kTagSize) {
    return Fail(kMsgDecryptFailed);
  }
  const std::string_view cipher = sealed.substr(0, sealed.size() - cc::kTagSize);
  // Copied because the OpenSSL control call takes a non-const pointer, which a string_view cannot
  // supply.
  std::string tag(sealed.substr(cipher.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(cipher.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1;
  if (ok && !cipher.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), dst, &len, Bytes(cipher), static_cast<int>(cipher.size())) == 1 &&
         static_cast<std::size_t>(len) == cipher.size();
  }
  int tail = 0;
  // The expected tag has to be set before finalising, since that is the step that compares it and
  // decides whether the output may be used.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(cc::kTagSize), tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), dst + cipher.size(), &tail) == 1 && tail == 0;
  if (!ok) {
    // Decryption writes plain text before the tag has been checked, so unauthenticated output is
    // wiped and never returned.
    OPENSSL_cleanse(out.data(), out.size());
    return Fail(kMsgDecryptFailed);
  }
  return out;
}

}  // namespace store
