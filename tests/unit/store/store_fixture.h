#pragma once
// Shared set-up of the store tests: a scratch folder that goes away afterwards, and a real store file
// "Pellmor.db" in it, with raw SQL that bypasses the store's own operations. The data key holder is
// process-wide, so every store test starts and ends with no key held; closing the store and clearing
// the holder stands in for a new process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "store/crypto.h"
#include "store/db.h"
#include "store/sqlite.h"

namespace store::testing {

namespace fs = std::filesystem;

// The whole content of a file, "" when it cannot be read.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder under PELLMOR_TEST_TMP (else the system's temporary folder), removed with all it
// holds when this goes.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    path_ = root / ("pellmor-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A store file in a scratch folder. Nothing is opened until a test or a derived SetUp calls Open();
// the folder goes with the fixture, after TearDown has closed the store.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDataKey(); }
  void TearDown() override { Restart(); }

  // Opens the store as the program does at start-up, closing the one open before.
  DB& Open() {
    db_.reset();
    auto db = DB::Open(path_);
    if (!db) throw std::runtime_error("the test store did not open: " + db.error().message);
    db_ = std::move(*db);
    return *db_;
  }
  // Ends this "process": the store closes and the held key goes.
  void Restart() {
    db_.reset();
    ClearDataKey();
  }
  DB& Reopen() {
    Restart();
    return Open();
  }

  void Exec(const std::string& sql) {
    auto c = db_->Acquire();
    auto s = c->Exec(sql);
    ASSERT_TRUE(s.has_value()) << s.error().message << "\n" << sql;
  }
  // The first column of the first row; "<none>" for NULL or no row.
  std::string Text(const std::string& sql) {
    auto c = db_->Acquire();
    auto v = sqlite::QueryText(*c, sql);
    EXPECT_TRUE(v.has_value()) << sql;
    return v && *v ? **v : "<none>";
  }
  // The first column of the first row; -1 for NULL or no row.
  int64_t Int(const std::string& sql) {
    auto c = db_->Acquire();
    auto v = sqlite::QueryInt(*c, sql);
    EXPECT_TRUE(v.has_value()) << sql;
    return v && *v ? **v : -1;
  }
  // The first open seeds example commands, which do not come back once deleted.
  void DropSeededCommands() {
    Exec("DELETE FROM favorites; DELETE FROM feature_groups WHERE kind = 'commands' AND name <> '默认'");
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  const std::string path_ = (dir_ / "Pellmor.db").string();
  std::unique_ptr<DB> db_;
};

// A store opened with a data key held, so passwords seal.
class KeyedStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();
    if (!HeldDataKey()) {
      ASSERT_TRUE(InitDataKey("").has_value());
    }
  }
};

// The settings and data-key tests: they open the store themselves and read the settings rows raw.
class SecretStoreTest : public StoreTest {
 protected:
  // Binds one or two texts to the placeholders of a raw statement.
  void ExecBound(const std::string& sql, const std::string& a, const std::string& b = {}) {
    auto c = db_->Acquire();
    auto st = c->Prepare(sql);
    ASSERT_TRUE(st.has_value()) << sql;
    st->Bind(1, a);
    if (sql.find('?') != sql.rfind('?')) st->Bind(2, b);
    ASSERT_TRUE(st->Run().has_value()) << sql;
  }
  // The raw settings row, or "<none>" when it is missing.
  std::string Raw(const std::string& key) {
    auto c = db_->Acquire();
    auto st = c->Prepare("SELECT value FROM settings WHERE key=?");
    st->Bind(1, key);
    auto row = st->Step();
    if (!row || !*row) return "<none>";
    return st->Text(0);
  }
  std::string FileBytes() const { return ReadFile(path_); }
  static std::string HeldBase64() {
    auto k = HeldDataKey();
    return k ? Base64Encode(k->view()) : "<none>";
  }
};

}  // namespace store::testing
