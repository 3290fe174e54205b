/*
 * Turns a JSON text into an encrypted backup and back. Sealing compresses the text, derives a key
 * from the trimmed password and a fresh salt, and encrypts the compressed bytes; opening checks
 * the format and undoes these steps in reverse. Both directions locate the parts by the same fixed
 * offsets, so the writer and the readers must change together.
 */
#include "store/backup_file.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>

#include "common/text.h"

namespace store {

using pellmor::Expected;
using pellmor::Fail;

namespace {

// The explicit length keeps the closing NUL, which a plain C string would drop. The sizes add up
// to 6 + 16 + 12 = 34, the value of kBackupHeaderSize.
constexpr std::string_view kMagic("PBAK1\0", 6);
constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kChunk = 1u << 20;

Bytef* bytes(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

std::string zlibCause(const z_stream& zs, int rc) {
  if (zs.msg) return zs.msg;
  if (rc == Z_BUF_ERROR) return "unexpected EOF";
  if (rc == Z_MEM_ERROR) return "out of memory";
  return "zlib error " + std::to_string(rc);
}

}  // namespace

Expected<std::string> gzipBytes(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Fail("备份压缩失败");
  std::string out;
  // Base64 pictures shrink to about three quarters; reserving that avoids most regrowth.
  out.reserve(data.size() / 4 * 3 + 64);
  std::string_view rest = data;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // zlib's counters are 32-bit: hand the input over in pieces.
    const size_t take = std::min<size_t>(rest.size(), UINT_MAX / 2);
    zs.next_in = bytes(rest);
    zs.avail_in = static_cast<uInt>(take);
    // Z_FINISH goes only with the last piece. Empty input takes this path at once, since 0 == 0,
    // and still yields a complete gzip stream.
    const int flush = take == rest.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full output chunk means deflate may hold more, so the same piece goes on until space is
    // left over; the last piece must also reach Z_STREAM_END. Z_BUF_ERROR is no failure here: it
    // only reports a call that could make no progress.
    do {
      const size_t at = out.size();
      out.resize(at + kChunk);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      zs.avail_out = static_cast<uInt>(kChunk);
      rc = deflate(&zs, flush);
      out.resize(at + kChunk - zs.avail_out);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        return Fail("备份压缩失败");
      }
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    rest.remove_prefix(take);
  }
  deflateEnd(&zs);
  return out;
}

Expected<std::string> gunzipBytes(std::string_view gz, size_t maxOut) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Fail("备份解压失败: out of memory");
  std::string out;
  // The trailer holds the inflated size (modulo 4 GiB): reserving it spares the copies of a string
  // that doubles as it grows. Trusted only as far as deflate can expand (about 1032:1).
  if (gz.size() >= 18) {
    // Little-endian: bytes 00 00 10 00 give 0x10 << 16 = 1048576. The top byte is widened before
    // its shift because from 128 up it would overflow an int.
    const auto* t = reinterpret_cast<const unsigned char*>(gz.data() + gz.size() - 4);
    const size_t isize = t[0] | t[1] << 8 | t[2] << 16 | static_cast<size_t>(t[3]) << 24;
    out.reserve(std::min({isize, maxOut, gz.size() * 1032}));
  }
  std::string_view rest = gz;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0) {
      const size_t take = std::min<size_t>(rest.size(), UINT_MAX / 2);
      zs.next_in = bytes(rest);
      zs.avail_in = static_cast<uInt>(take);
      rest.remove_prefix(take);
    }
    const size_t at = out.size();
    // One byte beyond the limit is allowed for, so that an overrun shows: with maxOut 10 and 10
    // bytes written, room is 1, and the stream either ends there or trips the check below with
    // byte 11.
    const size_t room = std::min(kChunk, maxOut + 1 - at);
    out.resize(at + room);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(at + room - zs.avail_out);
    if (out.size() > maxOut) {
      inflateEnd(&zs);
      return Fail("备份解压失败: 解压后超过 " + std::to_string(maxOut >> 20) + " MB，已拒绝");
    }
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0 && rest.empty()) break;
      // Another gzip member follows.
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc == Z_OK) continue;
    // No progress while input remains is retried; with none left the stream was cut short, which
    // zlibCause words as an unexpected EOF.
    if (rc == Z_BUF_ERROR && (zs.avail_in > 0 || !rest.empty())) continue;
    std::string cause = zlibCause(zs, rc);
    inflateEnd(&zs);
    return Fail("备份解压失败: " + cause);
  }
  inflateEnd(&zs);
  return out;
}

Expected<std::string> SealBackup(std::string_view json, std::string_view password) {
  const std::string pass = pellmor::Trim(password);
  if (pass.empty()) return Fail("请设置备份口令");
  if (json.empty()) return Fail("备份内容为空");
  auto gz = gzipBytes(json);
  if (!gz) return tl::unexpected(gz.error());
  auto salt = RandomBytes(kSaltSize);
  if (!salt) return tl::unexpected(salt.error());
  auto key = DeriveDataKeyFromPassword(pass, *salt);
  if (!key) return tl::unexpected(key.error());
  // Drawn anew for each file: AES-GCM loses its protection when a nonce repeats under one key.
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return tl::unexpected(nonce.error());
  auto sealed = AesGcmSeal(key->view(), *nonce, *gz);
  if (!sealed) return tl::unexpected(sealed.error());
  std::string out;
  out.reserve(kBackupHeaderSize + sealed->size());
  out.append(kMagic).append(*salt).append(*nonce).append(*sealed);
  return out;
}

Expected<std::string> OpenBackup(std::string_view file, std::string_view password, size_t maxJson) {
  if (file.empty()) return Fail("备份文件为空");
  if (file.size() < kMagic.size() || file.substr(0, kMagic.size()) != kMagic)
    return Fail("不是Pellmor加密备份（请选择 .pbak 文件）");
  const std::string pass = pellmor::Trim(password);
  if (pass.empty()) return Fail("请填写备份口令");
  if (file.size() < kBackupMinSize) return Fail("备份文件过短或已损坏");
  auto key = DeriveDataKeyFromPassword(pass, file.substr(kMagic.size(), kSaltSize));
  if (!key) return tl::unexpected(key.error());
  return openSealedBackup(file, *key, maxJson);
}

Expected<std::string> openSealedBackup(std::string_view file, const DataKey& key, size_t maxJson) {
  // Repeated for callers that bring their own key, since substr throws when its offset lies past
  // the end. The magic is not compared here.
  if (file.size() < kBackupMinSize) return Fail("备份文件过短或已损坏");
  auto gz = AesGcmOpen(key.view(), file.substr(kMagic.size() + kSaltSize, kNonceSize), file.substr(kBackupHeaderSize));
  // The GCM tag check cannot tell a wrong key from altered bytes, hence one message for both.
  if (!gz) return Fail("备份口令错误或文件已损坏");
  return gunzipBytes(*gz, maxJson);
}

}  // namespace store
