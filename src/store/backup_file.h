#pragma once
// The sealed module backup file (".pbak"):
//   "PBAK" | "1" | 0x00 | salt[16] | nonce[12] | AES-256-GCM(gzip(JSON)) | tag[16]
// under PBKDF2-HMAC-SHA-256 (210000 iterations) of the trimmed backup password.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "store/crypto.h"

namespace store {

inline constexpr size_t kBackupHeaderSize = 34;
inline constexpr size_t kBackupMinSize = 50;
// Largest backup file read and largest JSON inflated from one: far above any real module, and a
// few kilobytes that would inflate to gigabytes are refused at this size instead.
inline constexpr size_t kMaxBackupBytes = 512u << 20;

// The file bytes for a JSON bundle. Errors: "请设置备份口令", "备份内容为空".
[[nodiscard]] pellmor::Expected<std::string> SealBackup(std::string_view json, std::string_view password);
// The JSON bytes of a file. Errors: "备份文件为空", "不是Pellmor加密备份（请选择 .pbak 文件）",
// "请填写备份口令", "备份文件过短或已损坏", "备份口令错误或文件已损坏", "备份解压失败: …".
// The JSON may inflate to maxJson bytes at most (the module's MaxBundleBytes).
[[nodiscard]] pellmor::Expected<std::string> OpenBackup(std::string_view file, std::string_view password,
                                                        size_t maxJson = kMaxBackupBytes);
// OpenBackup after the header checks, with the key already derived from the file's salt.
[[nodiscard]] pellmor::Expected<std::string> openSealedBackup(std::string_view file, const DataKey& key,
                                                              size_t maxJson = kMaxBackupBytes);

// gzip at the default level / back, refusing output above maxOut ("备份解压失败: …").
[[nodiscard]] pellmor::Expected<std::string> gzipBytes(std::string_view data);
[[nodiscard]] pellmor::Expected<std::string> gunzipBytes(std::string_view gz, size_t maxOut);

}  // namespace store
