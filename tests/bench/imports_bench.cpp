// Importing 5,000 bookmarks and 5,000 web passwords into a real store file, each run into a fresh
// store. For comparison, the same bookmarks saved one by one without the import's transaction
// (one disk sync each). PELLMOR_TEST_TMP chooses the folder (a real disk gives honest figures).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "store/crypto.h"
#include "store/db.h"
#include "store/imports.h"
#include "store/vault.h"
#include "store/vault_parse.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 5000;

std::string bookmarkFile() {
  std::string f = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int folder = 0; folder < 50; ++folder) {
    f += "<DT><H3 ADD_DATE=\"1700000000\">Folder " + std::to_string(folder) + "</H3>\n<DL><p>\n";
    for (int i = 0; i < kRecords / 50; ++i) {
      std::string n = std::to_string(folder * 1000 + i);
      f += "<DT><A HREF=\"https://site" + n + ".example/path?q=" + n + "&amp;x=1\" ADD_DATE=\"1700000000\">Page " + n +
           " &ndash; title</A>\n";
    }
    f += "</DL><p>\n";
  }
  return f + "</DL><p>\n";
}

std::string passwordFile() {
  std::string f = "name,url,username,password,note\n";
  for (int i = 0; i < kRecords; ++i) {
    std::string n = std::to_string(i);
    f += "site" + n + ",https://login" + n + ".example/,user" + n + "@mail.example,Pw-" + n + "-x9!,\n";
  }
  return f;
}

// A fresh store file in its own folder, removed afterwards.
class FreshStore {
 public:
  FreshStore() {
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    fs::path root = (base && *base) ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    dir_ = root / ("imports-bench-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    auto db = store::DB::Open((dir_ / "Pellmor.db").string());
    if (!db) throw std::runtime_error(db.error().message);
    db_ = std::move(*db);
  }
  ~FreshStore() {
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  store::DB& db() { return *db_; }

 private:
  fs::path dir_;
  std::unique_ptr<store::DB> db_;
};

template <class Import>
void runImport(benchmark::State& state, const std::string& file, Import import) {
  (void)store::SetDataKeyBytes(std::string(32, 'k'));
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<FreshStore>();
    state.ResumeTiming();
    store::ImportResult r = import(s->db(), file);
    state.PauseTiming();
    if (!r.status || r.saved != kRecords) state.SkipWithError("import failed");
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  store::ClearDataKey();
}

void BM_ImportBookmarksHTML(benchmark::State& state) {
  runImport(state, bookmarkFile(),
            [](store::DB& db, const std::string& f) { return store::ImportBookmarksHTML(db, f); });
}
BENCHMARK(BM_ImportBookmarksHTML)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ImportPasswordsCSV(benchmark::State& state) {
  runImport(state, passwordFile(),
            [](store::DB& db, const std::string& f) { return store::ImportPasswordsCSV(db, f); });
}
BENCHMARK(BM_ImportPasswordsCSV)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same bookmarks saved one by one, each its own transaction: what the import avoids.
void BM_SaveBookmarksOneByOne(benchmark::State& state) {
  const auto parsed = store::parseBookmarksHTML(bookmarkFile());
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<FreshStore>();
    state.ResumeTiming();
    for (const auto& p : parsed) {
      if (!store::SaveBookmark(s->db(), store::Bookmark{0, p.title, p.url, p.group, "导入", ""})) {
        state.SkipWithError("save failed");
        break;
      }
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(BM_SaveBookmarksOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
