// Module backups come from files the user picks: the sealed container, its gzip stream and the
// JSON bundle, imported into a real store. The password is known here, so inputs reach the
// inflater and the importer instead of stopping at the authentication tag.
//
// First byte: 0 = the input is a whole file; 1 = a gzip stream, sealed here; else a JSON bundle.
// Second byte: the module to import into.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/backup.h"
#include "store/backup_file.h"

namespace {

constexpr const char* kModules[] = {"remote",  "database",  "commands",  "notes",
                                    "gallery", "bookmarks", "passwords", "launcher"};
const std::string kSalt(16, 's');
const std::string kNonce(12, 'n');

struct Fixture {
  store::DataKey key;
  std::unique_ptr<store::DB> db;
  std::string dir;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    fx->key = store::DeriveDataKeyFromPassword("fuzz-pass", kSalt).value();
    char dir[] = "/tmp/pellmor-backup-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    auto db = store::DB::Open(std::string(dir) + "/Pellmor.db");
    if (!db) abort();
    fx->db = std::move(*db);
    fx->dir = dir;
    // The scratch store goes when the run ends.
    std::atexit([] {
      fixture().db.reset();
      std::error_code ec;
      std::filesystem::remove_all(fixture().dir, ec);
    });
    return fx;
  }();
  return *f;
}

std::string sealed(std::string_view payload) {
  auto body = store::AesGcmSeal(fixture().key.view(), kNonce, payload);
  if (!body) abort();
  return std::string("PBAK1\0", 6) + kSalt + kNonce + *body;
}

}  // namespace

// The key derivation and the store are set up before the first input, so their cost never counts
// against an input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Fixture& fx = fixture();
  const std::string module = kModules[data[1] % 8];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string json;
  if (data[0] == 0) {
    // Header checks come before the key derivation; only a well-formed header pays for one, so
    // those go straight to the key derived once.
    const bool wellFormed = rest.size() >= store::kBackupMinSize && rest.substr(0, 6) == std::string_view("PBAK1\0", 6);
    auto opened = wellFormed ? store::openSealedBackup(rest, fx.key) : store::OpenBackup(rest, "fuzz-pass");
    if (!opened) return 0;
    json = std::move(*opened);
  } else if (data[0] == 1) {
    auto opened = store::openSealedBackup(sealed(rest), fx.key);
    if (!opened) return 0;
    json = std::move(*opened);
  } else {
    json.assign(rest);
  }
  auto inserted = store::ImportModuleBundle(*fx.db, std::move(json), module);
  if (inserted && *inserted < 0) __builtin_trap();
  // Whatever happened, the store is out of its transaction again.
  if (fx.db->Acquire()->InTransaction()) __builtin_trap();
  return 0;
}
