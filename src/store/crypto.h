#pragma once
// Secret protection: the process-wide data key, the password-wrapped form of that key, and the
// sealed form of every stored password.
//
// Formats (all Base64 with the standard alphabet and padding):
//   sealed secret     "TG1:" + Base64(nonce[12] | AES-256-GCM ciphertext | tag[16])
//   wrapped data key  "WK1:" + Base64(salt[16] | nonce[12] | encrypted key[32] | tag[16])
// The wrapping key is PBKDF2-HMAC-SHA-256 (210000 iterations) over the trimmed program password.
// Values sealed by older versions under a machine-bound key are still opened (see DecryptSecret).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "store/crypto_constants.h"

namespace store {

// 32 key bytes that are overwritten when the object goes away.
class DataKey {
 public:
  static constexpr std::size_t kSize = crypto_constants::kKeySize;

  DataKey() { bytes_.fill(0); }
  // Copies exactly kSize bytes from p.
  explicit DataKey(const void* p);
  DataKey(const DataKey& o) = default;
  DataKey& operator=(const DataKey& o) = default;
  ~DataKey() { Wipe(); }

  void Wipe();
  [[nodiscard]] const unsigned char* data() const { return bytes_.data(); }
  [[nodiscard]] unsigned char* data() { return bytes_.data(); }
  [[nodiscard]] static constexpr std::size_t size() { return kSize; }
  // The raw bytes, valid while this object lives.
  [[nodiscard]] std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()), kSize);
  }
  // Constant-time comparison.
  [[nodiscard]] bool operator==(const DataKey& o) const;

 private:
  std::array<unsigned char, kSize> bytes_;
};

// ---- Data key holder (process-wide, guarded by a read-write lock) ----

// A copy of the held key, or nothing while no key is held (locked, or not yet initialised).
[[nodiscard]] std::optional<DataKey> HeldDataKey();
// Holds the key given as Base64 (blanks around it ignored) and returns the trimmed text; an empty
// text makes and holds a fresh random key and returns its Base64.
[[nodiscard]] pellmor::Expected<std::string> InitDataKey(std::string_view base64_text);
// Holds a copy of exactly 32 bytes.
[[nodiscard]] pellmor::Status SetDataKeyBytes(std::string_view bytes);
// Overwrites and drops the held key.
void ClearDataKey();

// ---- Password wrapping of the data key ----

// PBKDF2-HMAC-SHA-256 over the trimmed password; salt of at least 8 bytes.
[[nodiscard]] pellmor::Expected<DataKey> DeriveDataKeyFromPassword(std::string_view password, std::string_view salt);
// The wrapped form "WK1:..." of a 32-byte key, with fresh salt and nonce.
[[nodiscard]] pellmor::Expected<std::string> WrapDataKey(std::string_view key, std::string_view password);
[[nodiscard]] pellmor::Expected<DataKey> UnwrapDataKey(std::string_view text, std::string_view password);
// The trimmed text begins with "WK1:".
[[nodiscard]] bool IsWrappedDataKey(std::string_view text);

// ---- Sealing stored secrets ----

// Seals with the held data key; "" stays "". A value already sealed (under any key that still
// opens it) is unsealed first, so it comes back sealed under the data key.
[[nodiscard]] pellmor::Expected<std::string> EncryptSecret(std::string_view plain);
// Opens a sealed value with the held key or a machine-bound legacy key; a value without the
// "TG1:" prefix is a plain legacy value and is returned unchanged.
[[nodiscard]] pellmor::Expected<std::string> DecryptSecret(std::string_view stored);
// A sealed value that opens, is not empty, and was not sealed under the held data key.
[[nodiscard]] bool NeedsReencrypt(std::string_view stored);

// ---- Building blocks (exposed for the stores' tests and known-answer tests) ----

// Standard alphabet with padding.
[[nodiscard]] std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, correct padding, zero trailing bits, no blanks.
[[nodiscard]] pellmor::Expected<std::string> Base64Decode(std::string_view text);

// SHA-256 over the legacy key prefix followed by the material.
[[nodiscard]] DataKey LegacyMachineKey(std::string_view material);
// The materials of the machine-bound keys, in the order they are tried: the machine id (when
// known), the host name (or the fallback material when it is empty), the fallback material.
[[nodiscard]] std::array<std::string, 3> LegacyKeyMaterials();

[[nodiscard]] pellmor::Expected<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                                              int iterations, std::size_t length);
[[nodiscard]] pellmor::Expected<std::string> RandomBytes(std::size_t n);
// AES-256-GCM without additional data: ciphertext followed by the 16-byte tag.
[[nodiscard]] pellmor::Expected<std::string> AesGcmSeal(std::string_view key, std::string_view nonce,
                                                        std::string_view plain);
// Inverse of AesGcmSeal; "解密失败" when authentication fails.
[[nodiscard]] pellmor::Expected<std::string> AesGcmOpen(std::string_view key, std::string_view nonce,
                                                        std::string_view sealed);
// "TG1:" form of plain under the given key with a fresh nonce (EncryptSecret without the holder).
[[nodiscard]] pellmor::Expected<std::string> SealSecretWithKey(const DataKey& key, std::string_view plain);

}  // namespace store
