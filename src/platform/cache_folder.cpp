/*
 * Chooses the folder for cached files and derives a short, stable key from the executable's
 * folder, so file names built with the key differ between installations.
 */
#include "platform/cache_folder.h"

#include <openssl/sha.h>

#include "platform/files.h"

namespace platform {

std::string SnapshotDir() {
  std::string base = platform::UserCacheDir();
  if (base.empty()) base = platform::TempDir();
  std::string dir = platform::JoinPath(base, "Pellmor");
  (void)platform::MakeOwnFolder(dir);
  return dir;
}

// Cleaning first makes "/opt/x/" and "/opt/./x" yield the same key as "/opt/x".
std::string InstanceKeyFor(const std::string& exeDir) {
  std::string cleaned = platform::CleanPath(exeDir);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(cleaned.data()), cleaned.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Eight of the digest's twenty bytes are used, two digits each: 0x3c becomes "3c".
  for (int i = 0; i < 8; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string InstanceKey() {
  std::string exe = platform::ExePath();
  return InstanceKeyFor(exe.empty() ? platform::WorkingDir() : platform::DirName(exe));
}

}  // namespace platform
