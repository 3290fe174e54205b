// Opening, upgrading and closing the store on real files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/sqlite.h"
#include "unit/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using store::sqlite::Connection;
using store::testing::ScratchDir;

// Returns the column names in table order, which lets callers check the order in which columns
// were appended. Field 1 of each table_info row is the name. An unknown table gives an empty list.
std::vector<std::string> Columns(Connection& c, const std::string& table) {
  std::vector<std::string> out;
  auto st = c.Prepare("PRAGMA table_info(" + table + ")");
  while (st->Step().value_or(false)) out.push_back(st->Text(1));
  return out;
}

// A writer in WAL mode that commits three rows and is killed before any checkpoint: the rows are
// only in its -wal file.
void CrashAfterWalCommit(const std::string& path) {
  // The writer has to be a separate process that dies by SIGKILL. A normal close of the last
  // connection would copy the -wal into the main file and delete it, leaving nothing to recover.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto c = Connection::Open(path);
    // Switching off the automatic checkpoint keeps the committed rows out of the main file.
    if (!c || !c->Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                       "CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3);"))
      ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Tells the intended kill from the _exit(1) of a writer whose SQL failed, which would leave no
  // rows to look for.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed before committing";
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);
}

// The single number a query answers; -1 when it fails.
int64_t Count(Connection& c, const std::string& sql) {
  // The result has two layers: the outer one is empty when the query fails, the inner one when
  // there is no value to return. Both must be filled before the double dereference.
  auto n = store::sqlite::QueryInt(c, sql);
  return n && *n ? **n : -1;
}

// Opens a connection of its own, so it sees committed rows and not the pending work of a
// connection the test holds. -1 stands for a failed open or query, which keeps it apart from an
// empty table.
int64_t RowsOfT(const std::string& path) {
  auto c = Connection::Open(path);
  return c ? Count(*c, "SELECT count(*) FROM t") : -1;
}

TEST(Store, RowsOfACrashedWalWriterSurviveTakeOverAndOpen) {
  // The first name is the store's own, so nothing is renamed. The second is a legacy name, where
  // moving the main file without its -wal would lose the three rows.
  for (const char* name : {"Pellmor.db", "Tollgrove.db"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string found = (dir / name).string(), path = (dir / "Pellmor.db").string();
    CrashAfterWalCommit(found);

    // Taking over the file comes first and yields the path to open. The order matters, because the
    // store is then opened under its final name.
    auto file = store::ResolveStoreFile(dir.path().string());
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(*file, path);
    auto db = store::DB::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    // In the first round both names are the same file. In the second, this also checks that no
    // side files stay behind under the legacy name.
    for (const std::string& f : {found, path}) {
      EXPECT_FALSE(fs::exists(f + "-wal")) << f;
      EXPECT_FALSE(fs::exists(f + "-shm")) << f;
    }
    {
      // The block gives the connection back before the store is closed.
      auto c = (*db)->Acquire();
      // The open has moved the file out of WAL mode, which folds the rows into the main file. The
      // two value_or calls cover a failed query and a missing value.
      EXPECT_EQ(store::sqlite::QueryText(*c, "PRAGMA journal_mode").value_or("").value_or(""), "delete");
      EXPECT_EQ(Count(*c, "SELECT count(*) FROM t"), 3) << "committed rows kept";
    }
    ASSERT_TRUE((*db)->Close());
    EXPECT_FALSE(fs::exists(path + "-wal"));
    EXPECT_FALSE(fs::exists(path + "-shm"));
    EXPECT_TRUE((*db)->Close()) << "closing twice is harmless";
    EXPECT_FALSE((*db)->Ping(std::chrono::milliseconds(0))) << "db not open";
  }
}

// Another client keeps the store open in WAL mode, with rows that are only in its -wal: neither a
// failed open nor a close of ours removes its side files.
TEST(Store, AnotherClientsLiveWalIsLeftAlone) {
  const char* kWalWrites = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES(1);";
  {
    SCOPED_TRACE("open");
    ScratchDir dir;
    std::string path = (dir / "Pellmor.db").string();
    auto other = Connection::Open(path);
    ASSERT_TRUE(other->Exec("CREATE TABLE t(x);"));
    ASSERT_TRUE(other->Exec(kWalWrites));
    // The other connection is still open here, and SQLite needs exclusive access to take a file
    // out of WAL mode, so the open ends with the busy message.
    auto db = store::DB::Open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, store::sqlite::kBusyMessage);
    EXPECT_TRUE(fs::exists(path + "-wal"));
    EXPECT_TRUE(fs::exists(path + "-shm"));
    // A third connection still finds the row, which lies only in the -wal, so the side files are
    // not just present but intact.
    EXPECT_EQ(RowsOfT(path), 1);
  }
  {
    SCOPED_TRACE("close");
    ScratchDir dir;
    std::string path = (dir / "Pellmor.db").string();
    // Here the store is opened first and the other client switches the file to WAL underneath it.
    // The result of the later Close is ignored, because what counts is that the side files and the
    // row outlast it.
    auto db = store::DB::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    auto other = Connection::Open(path);
    ASSERT_TRUE(other->Exec("CREATE TABLE t(x);"));
    ASSERT_TRUE(other->Exec(kWalWrites));
    EXPECT_TRUE((*db)->Ping(std::chrono::milliseconds(0)));
    (void)(*db)->Close();
    EXPECT_TRUE(fs::exists(path + "-wal"));
    EXPECT_TRUE(fs::exists(path + "-shm"));
    EXPECT_EQ(RowsOfT(path), 1);
  }
}

// A store of the first version: user_version 0 and none of the upgrade columns.
void WriteVersionZeroStore(const std::string& path) {
  // The user_version is not set, so it reads as 0. The file has three tables and one row each in
  // connections and notes, which lets a test see the values old rows get when columns are added.
  // The connection closes on return.
  auto c = Connection::Open(path);
  ASSERT_TRUE(c);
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

TEST(Store, VersionZeroFileGainsEveryUpgradeColumnOnce) {
  ScratchDir dir;
  std::string path = (dir / "Pellmor.db").string();
  WriteVersionZeroStore(path);
  // The first round upgrades the file and the second opens the upgraded one. Equal column counts
  // in both show that no step is applied twice.
  for (int round = 0; round < 2; ++round) {
    auto db = store::DB::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    auto c = (*db)->Acquire();
    EXPECT_EQ(store::sqlite::QueryInt(*c, "PRAGMA user_version")->value_or(-1), 2);
    auto conn = Columns(*c, "connections");
    // The old table has 11 columns, so the upgrade adds 13. SQLite appends added columns at the
    // end, so the last positions show which steps ran last.
    EXPECT_EQ(conn.size(), 24u) << "round " << round;
    EXPECT_EQ(conn[conn.size() - 2], "sort");
    // ssh_alias, read_only, create_if_missing and tunnel_host_id come after the last versioned
    // upgrade and leave the version as it is.
    EXPECT_EQ(conn.back(), "ssh_alias");
    // Six old columns plus color.
    EXPECT_EQ(Columns(*c, "notes").size(), 7u);
    auto dbs = Columns(*c, "databases");
    // Stops the test on a short list, since size() - 4 is unsigned and would wrap round to a huge
    // index.
    ASSERT_GE(dbs.size(), 4u);
    EXPECT_EQ(dbs[dbs.size() - 4], "server_version");
    EXPECT_EQ(dbs[dbs.size() - 3], "read_only");
    EXPECT_EQ(dbs[dbs.size() - 2], "create_if_missing");
    EXPECT_EQ(dbs.back(), "tunnel_host_id");
    // Reads the row written before the upgrade, so the values checked below are the defaults given
    // to existing rows.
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
  // The column is already there, so the call must succeed and leave the count alone. SQLite itself
  // would reject a second ADD COLUMN of the same name.
  ASSERT_TRUE((*db)->ensureColumn("bookmarks", "url", "TEXT NOT NULL DEFAULT ''"));
  EXPECT_EQ(Columns(*c, "bookmarks").size(), before);
  ASSERT_TRUE((*db)->ensureColumn("bookmarks", "extra", "TEXT NOT NULL DEFAULT 'x'"));
  EXPECT_EQ(Columns(*c, "bookmarks").size(), before + 1);
  // A missing table has no columns either, so the column counts as absent and the ALTER is tried,
  // which then fails.
  EXPECT_FALSE((*db)->ensureColumn("no_such_table", "x", "TEXT")) << "the ALTER's error is returned";
}

TEST(Store, LegacyFileIsTakenOverInOrder) {
  ScratchDir dir;
  // An empty file is a valid empty database to SQLite, so this is enough for a take-over.
  std::ofstream(dir / "Tollgrove.db") << "";
  std::ofstream(dir / "Wexmoor.db") << "";
  auto file = store::ResolveStoreFile(dir.path().string());
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (dir / "Pellmor.db").string());
  EXPECT_TRUE(fs::exists(dir / "Pellmor.db"));
  EXPECT_FALSE(fs::exists(dir / "Tollgrove.db"));
  EXPECT_TRUE(fs::exists(dir / "Wexmoor.db"));
  // Now the store's own file exists and is simply returned. Taking over the second legacy file at
  // this point would replace the store in use.
  auto again = store::ResolveStoreFile(dir.path().string());
  EXPECT_EQ(*again, *file);
  EXPECT_TRUE(fs::exists(dir / "Wexmoor.db")) << "later legacy files are left alone";
}

// Another process still has the legacy file open in WAL mode: renaming it would split that
// process's file from its WAL, so the take-over fails and leaves the file as it was.
TEST(Store, FailedTakeOverExplainsItselfAndLeavesTheFile) {
  ScratchDir dir;
  std::string legacy = (dir / "Pellgrove.db").string();
  // This connection stays open for the whole test and plays the other process.
  auto other = Connection::Open(legacy);
  ASSERT_TRUE(
      other->Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
  auto file = store::ResolveStoreFile(dir.path().string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message,
            "检测到旧版数据库 Pellgrove.db，但重命名为 Pellmor.db 失败：数据库正忙，请稍后重试。可能正被同步盘/"
            "杀毒软件占用，请关闭后重试");
  EXPECT_FALSE(fs::exists(dir / "Pellmor.db"));
  EXPECT_TRUE(fs::exists(legacy + "-wal"));
  EXPECT_TRUE(other->Exec("INSERT INTO t VALUES(2);")) << "the other process goes on writing";
  // The count covers the row written before the failed take-over and the one written after it, so
  // the file and its -wal still belong together.
  EXPECT_EQ(RowsOfT(legacy), 2);
}

TEST(Store, FolderChoice) {
  ScratchDir dir;
  fs::create_directories(dir / "build/bin");
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "plain");
  // The project line in CMakeLists.txt is what marks this folder as a development checkout. The
  // name may be followed by other arguments, such as the version here.
  std::ofstream(dir / "work/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\nproject(pellmor VERSION 0.1)\n";
  std::string bin = (dir / "build/bin").string(), work = (dir / "work").string(), plain = (dir / "plain").string();
  std::string data = (dir / "data").string(), inData = (dir / "data/Pellmor").string();
  // The folder is given in capitals, so build/bin is matched without regard to case, and the
  // result keeps the spelling it was given.
  EXPECT_EQ(store::ChooseStoreFolder((dir / "BUILD/BIN").string(), work, data), (dir / "BUILD/BIN").string())
      << "build/bin wins even over a development checkout";
  // At this point the plain folder holds no store yet. The same call is repeated further down,
  // after one has been created, and then gives the other answer.
  EXPECT_EQ(store::ChooseStoreFolder(plain, work, data), work) << "a development run keeps its store in the checkout";
  EXPECT_EQ(store::ChooseStoreFolder((dir / "work").string(), "", data), work);
  EXPECT_EQ(store::ChooseStoreFolder(plain, "", data), plain) << "a writable folder gets its store beside it";

  // Some other project's checkout, holding files every C++ project may have and a planted store:
  // the store stays beside the executable.
  struct Other {
    const char* name;
    const char* cmakeLists;  // nullptr: none
  };
  // Each entry misses the mark in its own way: no CMakeLists.txt, a longer name that merely begins
  // with the right one, and the right project line inside a comment.
  const Other others[] = {
      {"presets-only", nullptr},
      {"other-project", "project(pellmorx)\n"},
      {"name-in-a-comment", "# project(pellmor)\nproject(other)\n"},
  };
  for (const Other& o : others) {
    fs::path checkout = dir / o.name;
    fs::create_directories(checkout);
    std::ofstream(checkout / "CMakePresets.json") << "{}";
    // A store file lying in the working folder must not be enough to have that folder chosen.
    std::ofstream(checkout / "Pellmor.db") << "";
    if (o.cmakeLists) std::ofstream(checkout / "CMakeLists.txt") << o.cmakeLists;
    EXPECT_EQ(store::ChooseStoreFolder(plain, checkout.string(), data), plain) << o.name;
  }

  std::ofstream(dir / "plain/Pellmor.db") << "";
  // Same arguments as in the earlier call that chose the checkout. The store file created on the
  // line above is what changes the result.
  EXPECT_EQ(store::ChooseStoreFolder(plain, work, data), plain) << "an existing store beside the executable wins";
  // The working folder now holds a store but is no checkout, and build/bin is chosen in spite of
  // it.
  EXPECT_EQ(store::ChooseStoreFolder(bin, plain, data), bin);

  // A folder the user cannot write to (a read-only medium, an installed copy): the user's data
  // folder, even when a store lies there already; a development checkout still keeps its own.
  fs::create_directories(dir / "readonly");
  std::ofstream(dir / "readonly/Pellmor.db") << "";
  // The folder can be listed and entered but not written to. Its store file was created before
  // this, as that would fail now.
  fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  std::string readonly = (dir / "readonly").string();
  EXPECT_EQ(store::ChooseStoreFolder(readonly, "", data), inData);
  EXPECT_EQ(store::ChooseStoreFolder(readonly, work, data), work);
  EXPECT_EQ(store::ChooseStoreFolder(readonly, "", ""), readonly) << "no data folder known: the old place";
  // Gives the write permission back, without which an ordinary user could not delete the file
  // inside when the scratch folder is cleaned up.
  fs::permissions(dir / "readonly", fs::perms::owner_all);
  // Decided by the path and not by a write test, which root would pass.
  EXPECT_EQ(store::ChooseStoreFolder("/usr/bin", "", data), inData) << "not beside an installed copy, even for root";
  EXPECT_EQ(store::ChooseStoreFolder("/usr/local/bin", "/", data), inData);
}

TEST(Store, PingAndTotalChanges) {
  ScratchDir dir;
  auto db = store::DB::Open((dir / "Pellmor.db").string());
  ASSERT_TRUE(db);
  EXPECT_TRUE((*db)->Ping(std::chrono::milliseconds(0)));
  int64_t before = (*db)->TotalChanges();
  EXPECT_GE(before, 0);
  {
    // The block hands the connection back before the counter is read again. One inserted row must
    // raise it by exactly 1.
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
  // Without this wait the ping could run before the writer has the connection, and the test would
  // pass without checking the busy case.
  holding.get_future().wait();
  // The writer holds on until release is set below, so the ping cannot get the connection within
  // its 50 ms and has to answer true all the same.
  EXPECT_TRUE((*db)->Ping(std::chrono::milliseconds(50)));
  release.set_value();
  writer.join();
}

// Processes starting together on one store (the main process, its launcher, second starts) all
// open it: every seeding and upgrade step tolerates another process doing the same step at the
// same moment. Rounds alternate a new store and a first-version one; eight processes make the
// race show within a few rounds where four need dozens.
TEST(Store, ProcessesOpeningTheSameStoreTogetherAllSucceed) {
  constexpr int kRounds = 12, kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    std::string path = (dir / "Pellmor.db").string();
    // Odd rounds start from the version 0 file, even rounds from no file. The helper's connection
    // is closed before the forks, as an open SQLite connection must not be carried into a child
    // process.
    if (round % 2) WriteVersionZeroStore(path);
    // The gun pipe starts the children together and the report pipe brings back their error texts.
    int gun[2], report[2];
    ASSERT_EQ(::pipe(gun), 0);
    ASSERT_EQ(::pipe(report), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gun[1]);
        // A child first closes its own copy of the write end, because the read below ends only
        // when no process holds one. Nothing is ever written, so a result of 0 means the start,
        // and anything else ends the child with code 2.
        char go;
        if (::read(gun[0], &go, 1) != 0) ::_exit(2);
        // The store is first opened after the fork, so each child has its own connection. The
        // child leaves through _exit, which skips the test framework's exit handling inherited
        // from the parent.
        auto db = store::DB::Open(path);
        if (db) ::_exit(0);
        std::string line = db.error().message + "\n";
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(1);
      }
      children.push_back(pid);
    }
    ::close(gun[0]);
    ::close(report[1]);
    ::close(gun[1]);  // the start for all of them
    int failed = 0;
    // Every child is waited for before the results are judged, so none is left running when the
    // scratch folder goes away. A child killed by a signal counts as failed too.
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    std::string errors;
    char buf[512];
    // Ends at end of file, which comes because the parent has closed its write end and the
    // children are gone. A parent that still held that end would wait here forever.
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) errors.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    ASSERT_EQ(failed, 0) << errors;

    auto c = Connection::Open(path);
    // The number is exact on purpose: two processes that both seeded a default group would push it
    // above 7.
    EXPECT_EQ(Count(*c, "SELECT count(*) FROM feature_groups WHERE name = '默认'"), 7);
    // The inner query gives one row for each pair of group and name that occurs more than once, so
    // 0 means no duplicates.
    EXPECT_EQ(Count(*c, "SELECT count(*) FROM (SELECT 1 FROM favorites GROUP BY group_name, name HAVING count(*) > 1)"),
              0)
        << "each example command once";
    EXPECT_EQ(Count(*c, "PRAGMA user_version"), 2);
  }
}

// A transaction begun inside another is its savepoint: rolling it back keeps the outer one's
// work, committing it lands only with the outer commit.
TEST(Store, NestedTransactionIsASavepointOfTheOuterOne) {
  ScratchDir dir;
  std::string path = (dir / "t.db").string();
  auto c = Connection::Open(path);
  ASSERT_TRUE(c->Exec("CREATE TABLE t(x)"));
  {
    // An immediate transaction takes SQLite's write lock at the start instead of at the first
    // write.
    auto outer = store::sqlite::Transaction::Begin(*c, /*immediate=*/true);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(c->Exec("INSERT INTO t VALUES(1)"));
    {
      // Never committed, so leaving the block rolls it back and takes the row with value 2 along,
      // while the row with value 1 stays.
      auto dropped = store::sqlite::Transaction::Begin(*c);
      ASSERT_TRUE(dropped);
      ASSERT_TRUE(c->Exec("INSERT INTO t VALUES(2)"));
    }
    auto kept = store::sqlite::Transaction::Begin(*c);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(c->Exec("INSERT INTO t VALUES(3)"));
    ASSERT_TRUE(kept->Commit());
    // Committing the inner one merely releases its savepoint, so the connection is still inside
    // the outer transaction.
    EXPECT_TRUE(c->InTransaction());
    // RowsOfT reads through a second connection. It must give 0 and not -1, so the reader is not
    // locked out while the writer has uncommitted rows.
    EXPECT_EQ(RowsOfT(path), 0) << "nothing visible before the outer commit";
    ASSERT_TRUE(outer->Commit());
  }
  EXPECT_FALSE(c->InTransaction());
  // 2 was rolled back with its savepoint, while 1 and 3 arrived together with the outer commit.
  EXPECT_EQ(store::sqlite::QueryText(*c, "SELECT group_concat(x) FROM t").value_or("").value_or(""), "1,3");
}

TEST(Store, UnreadableFileFailsWithTheUnderlyingError) {
  ScratchDir dir;
  std::string path = (dir / "Pellmor.db").string();
  // The text fills the place of SQLite's file header. An empty file would not do, since SQLite
  // accepts that as a new database.
  std::ofstream(path) << std::string(4096, 'x');
  auto db = store::DB::Open(path);
  ASSERT_FALSE(db);
  // Looks for SQLite's own wording inside the message, so the store may add text around it but
  // must not replace it.
  EXPECT_NE(db.error().message.find("not a database"), std::string::npos) << db.error().message;
}

}  // namespace
