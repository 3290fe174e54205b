#pragma once
// A store file in its own temporary folder, for the tests of settings and the data key. The data
// key holder is process-wide, so every test starts and ends with no key held; closing the store
// and clearing the holder stands in for a new process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "store/crypto.h"
#include "store/db.h"
#include "store/sqlite.h"

namespace store::testing {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataKey();
    const char* scratch = std::getenv("PELLMOR_TEST_TMP");
    fs::path base = scratch && *scratch ? fs::path(scratch) : fs::temp_directory_path();
    std::random_device rd;
    dir_ = base / ("pellmor-secret-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    path_ = (dir_ / "Pellmor.db").string();
  }
  void TearDown() override {
    db_.reset();
    ClearDataKey();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens the store as a process would at start-up.
  DB& Open() {
    auto db = DB::Open(path_);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message);
    if (!db) throw std::runtime_error("open failed");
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

  // Raw SQL on the open store, bypassing the store's own operations.
  void Exec(const std::string& sql) {
    auto c = db_->Acquire();
    auto st = c->Exec(sql);
    ASSERT_TRUE(st.has_value()) << sql << ": " << st.error().message;
  }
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
  std::string RawQuery(const std::string& sql) {
    auto c = db_->Acquire();
    auto v = sqlite::QueryText(*c, sql);
    return v && v->has_value() ? **v : "<none>";
  }
  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string HeldBase64() {
    auto k = HeldDataKey();
    return k ? Base64Encode(k->view()) : "<none>";
  }

  fs::path dir_;
  std::string path_;
  std::unique_ptr<DB> db_;
};

}  // namespace store::testing
