/*
 * Checks how database profiles are normalised, sealed, stored, listed, edited and deleted. Most
 * tests save a record through SaveDatabase, read it back through GetDatabase or ListDatabases, and
 * use raw SQL on the same store to tell what is stored from what is returned. A record without an
 * id becomes a new row, while one that came from a read carries its id and updates that row. Rows
 * that the save function would not produce are planted with SQL.
 */
#include "store/databases.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "store/crypto.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

class DatabasesTest : public testing::KeyedStoreTest {
 protected:
  // A failure is recorded without stopping the test, and the id is then 0. The error text is
  // evaluated only when the check fails, so error() is not called on a result that holds a value.
  // The record is taken by value, so the caller's copy does not receive the new id.
  int64_t save(Database d) {
    auto id = SaveDatabase(*db_, std::move(d));
    EXPECT_TRUE(id.has_value()) << id.error().message;
    return id.value_or(0);
  }
  // After a failed read the test goes on with an empty record, so later checks may fail as a
  // consequence of this one.
  Database get(int64_t id) {
    auto d = GetDatabase(*db_, id);
    EXPECT_TRUE(d.has_value()) << d.error().message;
    return d.value_or(Database{});
  }
};

TEST(DatabaseEngines, NormalizeEngineAndDefaultPort) {
  // Names are trimmed and matched without regard to case, so " MSSQL " becomes "sqlserver" with
  // port 1433. An empty or unknown name falls back to mysql and 3306. DefaultDBPort gets the raw
  // name as well, so it has to normalise by itself.
  const std::tuple<std::string, std::string, int64_t> cases[] = {
      {"mysql", "mysql", 3306},         {"", "mysql", 3306},
      {"oracle", "mysql", 3306},        {"MariaDB", "mariadb", 3306},
      {" MSSQL ", "sqlserver", 1433},   {"sqlserver", "sqlserver", 1433},
      {"postgresql", "postgres", 5432}, {"Postgres", "postgres", 5432},
      {"sqlite3", "sqlite", 0},         {"redis", "redis", 6379},
      {"mongo", "mongodb", 27017},      {"\tMongoDB\n", "mongodb", 27017},
  };
  for (const auto& [in, engine, port] : cases) {
    EXPECT_EQ(NormalizeEngine(in), engine) << in;
    EXPECT_EQ(DefaultDBPort(in), port) << in;
  }
}

TEST_F(DatabasesTest, SaveNormalisesAndSealsAndReadsBack) {
  Database d;
  d.Name = "orders";
  d.Engine = " MSSQL ";
  d.Host = "10.0.0.5";
  // Not a usable port, so the save replaces it with the default of the normalised engine, which is
  // 1433 here.
  d.Port = -3;
  d.Username = "sa";
  d.Password = "p@ss;}";
  d.DBName = "shop";
  d.ServerVersion = "2005";
  d.Remark = "note";
  d.CreateIfMissing = true;
  int64_t id = save(d);
  ASSERT_GT(id, 0);

  Database got = get(id);
  EXPECT_EQ(got.Engine, "sqlserver");
  EXPECT_EQ(got.Port, 1433);
  EXPECT_EQ(got.Password, "p@ss;}");
  EXPECT_EQ(got.GroupName, "默认");
  EXPECT_EQ(got.ServerVersion, "2005");
  // The length of a time written as "2024-01-01 00:00:00".
  EXPECT_EQ(got.UpdatedAt.size(), 19u);
  // The column holds sealed text although the read above returned the plain password.
  EXPECT_EQ(Text("SELECT substr(password, 1, 4) FROM databases"), "TG1:");
  // The record named no group, so the save used the default one, which must exist exactly once for
  // this kind.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'database' AND name = '默认'"), 1);

  // Every key of the record is in its JSON, and the JSON reads back into the same record.
  nlohmann::json j = got;
  for (const char* key : {"id", "name", "engine", "host", "port", "username", "password", "dbName", "serverVersion",
                          "groupName", "remark", "updatedAt"})
    EXPECT_TRUE(j.contains(key)) << key;
  Database back = j.get<Database>();
  EXPECT_EQ(back.DBName, "shop");
  EXPECT_EQ(back.Password, got.Password);
  EXPECT_TRUE(back.CreateIfMissing);
  // A record (or an older backup) without the choice never creates a file; false is left out.
  j.erase("createIfMissing");
  EXPECT_FALSE(j.get<Database>().CreateIfMissing);
  EXPECT_FALSE(nlohmann::json(j.get<Database>()).contains("createIfMissing"));
  // A direct connection has tunnel host 0, and the JSON leaves the key out in that case.
  EXPECT_FALSE(j.contains("tunnelHostId"));

  // The tunnel host is kept for server engines and a SQLite file has none; any negative id is the
  // host that is gone, never a direct connection.
  struct Case {
    const char* engine;
    int64_t given, stored;
  };
  // The engine rule goes first: sqlite stores 0 for both 4 and -1, while mysql turns -2 into
  // kTunnelHostGone.
  for (const Case& c : {Case{"postgres", 4, 4}, Case{"redis", 9, 9}, Case{"sqlite", 4, 0},
                        Case{"mysql", -2, kTunnelHostGone}, Case{"sqlite", -1, 0}}) {
    // The copy carries the id of the saved record, so each round updates the same row and get(id)
    // reads that round's result.
    Database t = got;
    t.Engine = c.engine;
    t.TunnelHostID = c.given;
    save(t);
    Database read = get(id);
    EXPECT_EQ(read.TunnelHostID, c.stored) << c.engine;
    nlohmann::json tj = read;
    // The default of 0 stands in for the key when it is left out, so one check serves both forms.
    EXPECT_EQ(tj.value("tunnelHostId", int64_t{0}), c.stored) << c.engine;
    EXPECT_EQ(tj.get<Database>().TunnelHostID, c.stored) << c.engine;
  }
}

TEST_F(DatabasesTest, PortsFallBackByEngineOnSaveAndRead) {
  Database lite;
  lite.Name = "local";
  lite.Engine = "sqlite";
  lite.DBName = "/tmp/a.db";
  // A SQLite file has no port, so 0 is its proper value and is not replaced.
  EXPECT_EQ(get(save(lite)).Port, 0);

  // A row written by someone else with port 0 reads with the engine's default.
  Exec(
      "INSERT INTO databases(name, engine, host, port, updated_at, group_name) "
      "VALUES('cache', 'redis', 'h', 0, '2024-01-01 00:00:00', '')");
  int64_t raw = Int("SELECT id FROM databases WHERE name = 'cache'");
  Database r = get(raw);
  EXPECT_EQ(r.Port, 6379);
  EXPECT_EQ(r.GroupName, "默认");
}

TEST_F(DatabasesTest, UnopenablePasswordListsEmpty) {
  Database d;
  d.Name = "x";
  d.Password = "secret";
  save(d);
  // The text has the prefix of a sealed value but cannot be opened. The list must still succeed,
  // with an empty password for that row, or one bad row would hide the other profiles.
  Exec("UPDATE databases SET password = 'TG1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'");
  auto list = ListDatabases(*db_);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Password, "");
}

TEST_F(DatabasesTest, ListOrderUpdateOfMissingIdAndDelete) {
  Database a;
  a.Name = "b";
  a.GroupName = "g2";
  Database b;
  b.Name = "a";
  b.GroupName = "g2";
  Database c;
  c.Name = "z";
  c.GroupName = "g1";
  save(a);
  int64_t idB = save(b);
  save(c);
  auto list = ListDatabases(*db_);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  // The order is by group and then by name: g1/z, g2/a, g2/b. The rows were saved as b, a, z, so
  // insertion order would fail here.
  EXPECT_EQ((*list)[0].Name, "z");
  EXPECT_EQ((*list)[1].Name, "a");
  EXPECT_EQ((*list)[2].Name, "b");

  // An edit of a profile that is gone is refused, and stores nothing (not even its group).
  Database gone;
  gone.ID = 999;
  gone.Name = "ghost";
  gone.GroupName = "ghost group";
  // Calls SaveDatabase directly, since the save helper would report the expected refusal as a
  // failure.
  auto id = SaveDatabase(*db_, gone);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, "数据库连接不存在");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM databases"), 3);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE name = 'ghost group'"), 0);

  // An empty password sent with an update clears the stored one.
  Database upd = get(idB);
  // The row starts without a password, so one is stored first to give the clearing something to
  // remove.
  upd.Password = "x";
  save(upd);
  upd.Password = "";
  save(upd);
  EXPECT_EQ(Text("SELECT password FROM databases WHERE id = " + std::to_string(idB)), "");

  ASSERT_TRUE(DeleteDatabase(*db_, idB).has_value());
  // Deleting an id that is already gone succeeds, so callers need not check for the row first.
  ASSERT_TRUE(DeleteDatabase(*db_, idB).has_value());
  EXPECT_FALSE(GetDatabase(*db_, idB).has_value());
  EXPECT_EQ(GetDatabase(*db_, idB).error().message, "数据库连接不存在");
}

TEST_F(DatabasesTest, SealingErrorWritesNothing) {
  Restart();
  Open();
  // Removes the key after the open has set it up. The password then cannot be sealed, and the save
  // must fail before the row is inserted.
  ClearDataKey();
  Database d;
  d.Name = "x";
  d.Password = "secret";
  auto id = SaveDatabase(*db_, d);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(Int("SELECT COUNT(*) FROM databases"), 0);
}

}  // namespace
}  // namespace store
