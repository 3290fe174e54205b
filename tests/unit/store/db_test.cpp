// Opening, upgrading and closing the store on real files.
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/sqlite.h"
#include "unit/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using store::sqlite::Connection;
using store::testing::ScratchDir;

std::vector<std::string> Columns(Connection& c, const std::string& table) {
  std::vector<std::string> out;
  auto st = c.Prepare("PRAGMA table_info(" + table + ")");
  while (st->Step().value_or(false)) out.push_back(st->Text(1));
  return out;
}

TEST(Store, WalFileIsSwitchedToDeleteModeAndSideFilesGo) {
  ScratchDir dir;
  std::string path = (dir / "Pellmor.db").string();
  {
    auto c = Connection::Open(path);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    // Leave the -wal and -shm files behind as a crashed tool would.
    std::ofstream(path + "-wal", std::ios::app) << "";
    std::ofstream(path + "-shm", std::ios::app) << "";
  }
  std::ofstream(path + "-wal", std::ios::app) << "";
  std::ofstream(path + "-shm", std::ios::app) << "";

  auto db = store::DB::Open(path);
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_FALSE(fs::exists(path + "-shm"));
  {
    auto c = (*db)->Acquire();
    EXPECT_EQ(store::sqlite::QueryText(*c, "PRAGMA journal_mode")->value_or(""), "delete");
    EXPECT_EQ(store::sqlite::QueryInt(*c, "SELECT x FROM t")->value_or(0), 1) << "foreign data kept";
  }
  ASSERT_TRUE((*db)->Close());
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_FALSE(fs::exists(path + "-shm"));
  EXPECT_TRUE((*db)->Close()) << "closing twice is harmless";
  EXPECT_FALSE((*db)->Ping(std::chrono::milliseconds(0))) << "db not open";
}

TEST(Store, VersionZeroFileGainsEveryUpgradeColumnOnce) {
  ScratchDir dir;
  std::string path = (dir / "Pellmor.db").string();
  {
    auto c = Connection::Open(path);
    ASSERT_TRUE(c->Exec(R"(
      CREATE TABLE connections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'ssh',
        host TEXT NOT NULL, port INTEGER NOT NULL DEFAULT 22, username TEXT NOT NULL DEFAULT '',
        password TEXT NOT NULL DEFAULT '', group_name TEXT NOT NULL DEFAULT '默认', remark TEXT NOT NULL DEFAULT '',
        commands TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
      CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, content TEXT NOT NULL DEFAULT '',
        group_name TEXT NOT NULL DEFAULT '默认', remark TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
      CREATE TABLE databases (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, engine TEXT NOT NULL DEFAULT 'mysql',
        host TEXT NOT NULL, port INTEGER NOT NULL DEFAULT 3306, username TEXT NOT NULL DEFAULT '',
        password TEXT NOT NULL DEFAULT '', db_name TEXT NOT NULL DEFAULT '', group_name TEXT NOT NULL DEFAULT '默认',
        remark TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
      INSERT INTO connections(name, host, updated_at) VALUES('old', 'h', '2020-01-01 00:00:00');
      INSERT INTO notes(name, updated_at) VALUES('n', '2020-01-01 00:00:00');
    )"));
  }
  for (int round = 0; round < 2; ++round) {
    auto db = store::DB::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    auto c = (*db)->Acquire();
    EXPECT_EQ(store::sqlite::QueryInt(*c, "PRAGMA user_version")->value_or(-1), 2);
    auto conn = Columns(*c, "connections");
    EXPECT_EQ(conn.size(), 23u) << "round " << round;
    EXPECT_EQ(conn.back(), "sort");
    EXPECT_EQ(Columns(*c, "notes").size(), 7u);
    EXPECT_EQ(Columns(*c, "databases").back(), "server_version");
    auto st = c->Prepare(
        "SELECT expire_at, rdp_mode, rdp_width, rdp_height, rdp_color, rdp_clipboard, rdp_drives FROM connections");
    ASSERT_TRUE(st->Step().value_or(false));
    EXPECT_EQ(st->Text(0), "");
    EXPECT_EQ(st->Text(1), "window");
    EXPECT_EQ(st->Int(2), 1600);
    EXPECT_EQ(st->Int(3), 900);
    EXPECT_EQ(st->Int(4), 32);
    EXPECT_EQ(st->Int(5), 1);
    EXPECT_EQ(st->Int(6), 0);
    EXPECT_EQ(store::sqlite::QueryText(*c, "SELECT color FROM notes")->value_or(""), "gray");
  }
}

TEST(Store, EnsureColumnAddsOnlyWhatIsMissing) {
  ScratchDir dir;
  auto db = store::DB::Open((dir / "Pellmor.db").string());
  ASSERT_TRUE(db);
  auto c = (*db)->Acquire();
  size_t before = Columns(*c, "bookmarks").size();
  ASSERT_TRUE((*db)->ensureColumn("bookmarks", "url", "TEXT NOT NULL DEFAULT ''"));
  EXPECT_EQ(Columns(*c, "bookmarks").size(), before);
  ASSERT_TRUE((*db)->ensureColumn("bookmarks", "extra", "TEXT NOT NULL DEFAULT 'x'"));
  EXPECT_EQ(Columns(*c, "bookmarks").size(), before + 1);
  EXPECT_FALSE((*db)->ensureColumn("no_such_table", "x", "TEXT")) << "the ALTER's error is returned";
}

TEST(Store, LegacyFileIsTakenOverInOrder) {
  ScratchDir dir;
  std::ofstream(dir / "Tollgrove.db") << "";
  std::ofstream(dir / "Wexmoor.db") << "";
  auto file = store::ResolveStoreFile(dir.path().string());
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (dir / "Pellmor.db").string());
  EXPECT_TRUE(fs::exists(dir / "Pellmor.db"));
  EXPECT_FALSE(fs::exists(dir / "Tollgrove.db"));
  EXPECT_TRUE(fs::exists(dir / "Wexmoor.db"));
  auto again = store::ResolveStoreFile(dir.path().string());
  EXPECT_EQ(*again, *file);
  EXPECT_TRUE(fs::exists(dir / "Wexmoor.db")) << "later legacy files are left alone";
}

TEST(Store, FailedTakeOverExplainsItself) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  ScratchDir dir;
  std::ofstream(dir / "Pellgrove.db") << "";
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto file = store::ResolveStoreFile(dir.path().string());
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("检测到旧版数据库 Pellgrove.db，但重命名为 Pellmor.db 失败："),
            std::string::npos);
}

TEST(Store, FolderChoice) {
  ScratchDir dir;
  fs::create_directories(dir / "build/bin");
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "plain");
  std::ofstream(dir / "work/CMakePresets.json") << "{}";
  std::string bin = (dir / "build/bin").string(), work = (dir / "work").string(), plain = (dir / "plain").string();
  EXPECT_EQ(store::ChooseStoreFolder((dir / "BUILD/BIN").string(), work), (dir / "BUILD/BIN").string())
      << "build/bin wins even over a development checkout";
  EXPECT_EQ(store::ChooseStoreFolder(plain, work), work) << "a development run keeps its store in the checkout";
  std::ofstream(dir / "plain/Pellmor.db") << "";
  EXPECT_EQ(store::ChooseStoreFolder(plain, work), plain) << "an existing store beside the executable wins";
  EXPECT_EQ(store::ChooseStoreFolder(bin, plain), bin);
  EXPECT_EQ(store::ChooseStoreFolder((dir / "work").string(), ""), work);
}

TEST(Store, PingAndTotalChanges) {
  ScratchDir dir;
  auto db = store::DB::Open((dir / "Pellmor.db").string());
  ASSERT_TRUE(db);
  EXPECT_TRUE((*db)->Ping(std::chrono::milliseconds(0)));
  int64_t before = (*db)->TotalChanges();
  EXPECT_GE(before, 0);
  {
    auto c = (*db)->Acquire();
    ASSERT_TRUE(c->Exec("INSERT INTO settings(key, value) VALUES('k', 'v')"));
  }
  EXPECT_EQ((*db)->TotalChanges(), before + 1);

  // A long write of this process holds the connection: the store is at work, not hung.
  std::promise<void> holding, release;
  std::thread writer([&] {
    auto c = (*db)->Acquire();
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  EXPECT_TRUE((*db)->Ping(std::chrono::milliseconds(50)));
  release.set_value();
  writer.join();
}

TEST(Store, UnreadableFileFailsWithTheUnderlyingError) {
  ScratchDir dir;
  std::string path = (dir / "Pellmor.db").string();
  std::ofstream(path) << std::string(4096, 'x');
  auto db = store::DB::Open(path);
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().message.find("not a database"), std::string::npos) << db.error().message;
}

}  // namespace
