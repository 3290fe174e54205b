// Module backup of a gallery of 200 pictures of 500 KB (random bytes, as photographs hardly
// compress), each with an 8 KB thumbnail: the export (bundle, JSON, seal, file) and the import
// (file, open, replace the module) as ExportModuleBackup / ImportModuleBackup run them after their
// dialogs. The floor is `gzip -6` of the same JSON plus one PBKDF2 run (`openssl kdf`), measured
// in the same loop. Each phase runs in a child process whose peak resident memory is reset first.
//
//   backup_bench [rounds]      folder: PELLMOR_TEST_TMP, else the system's temporary folder
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/backup.h"
#include "store/backup_file.h"
#include "store/crypto.h"
#include "store/db.h"
#include "store/vault.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPictures = 200;
constexpr size_t kPictureBytes = 500 * 1000;
constexpr char kPass[] = "bench-pass";

std::string randomBytes(size_t n, std::mt19937_64& rng) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Kilobytes of a "VmXXX:" line of /proc/self/status.
long statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(key));
  return -1;
}

struct Figure {
  double ms = 0;
  long peakKB = 0;  // above the resident size at the start of the phase
};

// Runs phase in a child: its time and its peak resident memory above where it started.
Figure inChild(const std::function<void()>& phase) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM
    const long base = statusKB("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    phase();
    Figure f;
    f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.peakKB = statusKB("VmHWM:") - base;
    (void)!::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figure f;
  if (::read(fds[0], &f, sizeof f) != sizeof f) std::fprintf(stderr, "phase failed\n");
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return f;
}

double runCommand(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* base = std::getenv("PELLMOR_TEST_TMP");
  const fs::path dir = fs::path(base && *base ? base : fs::temp_directory_path().c_str()) /
                       ("pellmor-backup-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string store = (dir / "Pellmor.db").string();
  const std::string file = (dir / "gallery.pbak").string();
  const std::string jsonFile = (dir / "gallery.json").string();

  {
    auto db = store::DB::Open(store);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().message.c_str()), 1;
    std::mt19937_64 rng(7);
    for (int i = 0; i < kPictures; ++i) {
      store::GalleryImage g;
      g.Name = "photo-" + std::to_string(i);
      g.GroupName = "Album " + std::to_string(i % 5);
      g.Mime = "image/jpeg";
      g.Data = "data:image/jpeg;base64," + store::Base64Encode(randomBytes(kPictureBytes, rng));
      g.Thumb = "data:image/jpeg;base64," + store::Base64Encode(randomBytes(8000, rng));
      if (!store::SaveGalleryImage(**db, g)) return 1;
    }
    auto bundle = store::ExportModuleBundle(**db, "gallery");
    std::ofstream(jsonFile, std::ios::binary) << store::EncodeModuleBundle(*bundle);
  }
  const double jsonMB = static_cast<double>(fs::file_size(jsonFile)) / 1e6;

  auto exportPhase = [&] {
    store::ClearDataKey();
    auto db = store::DB::Open(store);
    std::string sealed;
    {
      std::string json;
      {
        auto bundle = store::ExportModuleBundle(**db, "gallery");
        json = store::EncodeModuleBundle(*bundle);
      }
      sealed = store::SealBackup(json, kPass).value();
    }
    std::ofstream(file, std::ios::binary) << sealed;
  };
  auto importPhase = [&] {
    store::ClearDataKey();
    auto db = store::DB::Open(store);
    std::string json;
    {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      json = store::OpenBackup(bytes, kPass).value();
    }
    auto n = store::ImportModuleBundle(**db, std::move(json), "gallery");
    if (!n || *n != kPictures) std::abort();
  };

  std::vector<double> exportMs, importMs, floorMs;
  long exportPeak = 0, importPeak = 0;
  for (int r = 0; r < rounds; ++r) {
    Figure e = inChild(exportPhase);
    Figure i = inChild(importPhase);
    exportMs.push_back(e.ms);
    importMs.push_back(i.ms);
    exportPeak = std::max(exportPeak, e.peakKB);
    importPeak = std::max(importPeak, i.peakKB);
    floorMs.push_back(runCommand("gzip -6 -c '" + jsonFile + "' > /dev/null") +
                      runCommand("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:x -kdfopt salt:y "
                                 "-kdfopt iter:210000 PBKDF2 > /dev/null"));
  }
  const double fileMB = static_cast<double>(fs::file_size(file)) / 1e6;
  std::printf("bundle JSON %.1f MB, .pbak %.1f MB, %d rounds\n", jsonMB, fileMB, rounds);
  std::printf("export: median %.0f ms, peak memory %.0f MB (%.2fx the JSON)\n", median(exportMs), exportPeak / 1024.0,
              exportPeak / 1024.0 / jsonMB);
  std::printf("import: median %.0f ms, peak memory %.0f MB (%.2fx the JSON)\n", median(importMs), importPeak / 1024.0,
              importPeak / 1024.0 / jsonMB);
  std::printf("floor (gzip -6 + PBKDF2): median %.0f ms; export/floor %.2f, import/floor %.2f\n", median(floorMs),
              median(exportMs) / median(floorMs), median(importMs) / median(floorMs));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
