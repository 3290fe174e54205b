#include "store/backup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/backup_file.h"
#include "store/connections.h"
#include "store/groups.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kPass[] = "backup-pass";

std::string errorOf(const pellmor::Status& s) { return s ? "<ok>" : s.error().message; }
template <class T>
std::string errorOf(const pellmor::Expected<T>& e) {
  return e ? "<ok>" : e.error().message;
}

// ---- The sealed file ----

TEST(BackupFile, SealsAndOpensWithFreshSaltAndNonce) {
  const std::string content = R"({"pellmorExport":1,"module":"notes"})";
  auto a = SealBackup(content, kPass);
  auto b = SealBackup(content, std::string("  ") + kPass + "\t");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->substr(0, 6), std::string("PBAK1\0", 6));
  EXPECT_NE(*a, *b);
  EXPECT_NE(a->substr(6, 28), b->substr(6, 28));
  // Header, salt, nonce, then the sealed gzip stream and its tag.
  EXPECT_EQ(a->size(), 34 + gzipBytes(content)->size() + 16);
  EXPECT_EQ(OpenBackup(*a, std::string(" ") + kPass + " ").value(), content);
  EXPECT_EQ(OpenBackup(*b, kPass).value(), content);
}

TEST(BackupFile, RefusesBadFilesWithTheirMessages) {
  const std::string good = SealBackup("{}", kPass).value();
  std::string future = good;
  future[4] = '2';
  const std::string header("PBAK1\0", 6);
  const struct {
    std::string file, password, message;
  } cases[] = {
      {"", kPass, "备份文件为空"},
      {"PBAK", kPass, "不是Pellmor加密备份（请选择 .pbak 文件）"},
      {"SQLite format 3" + std::string(60, '\0'), kPass, "不是Pellmor加密备份（请选择 .pbak 文件）"},
      {future, kPass, "不是Pellmor加密备份（请选择 .pbak 文件）"},
      {good, "   ", "请填写备份口令"},
      {header + std::string(43, 'x'), kPass, "备份文件过短或已损坏"},
      {good.substr(0, 49), kPass, "备份文件过短或已损坏"},
      {good.substr(0, good.size() - 1), kPass, "备份口令错误或文件已损坏"},
      {good, "other-pass", "备份口令错误或文件已损坏"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(OpenBackup(c.file, c.password)), c.message) << c.file.size();
  EXPECT_EQ(errorOf(SealBackup("{}", " ")), "请设置备份口令");
  EXPECT_EQ(errorOf(SealBackup("", kPass)), "备份内容为空");
}

TEST(BackupFile, InflationIsCheckedAndCapped) {
  // A sealed stream that authenticates but is no gzip, or a gzip stream cut short.
  auto key = DeriveDataKeyFromPassword(kPass, std::string(16, 's')).value();
  auto sealAs = [&](const std::string& payload) {
    const std::string nonce(12, 'n');
    return std::string("PBAK1\0", 6) + std::string(16, 's') + nonce + AesGcmSeal(key.view(), nonce, payload).value();
  };
  EXPECT_EQ(errorOf(openSealedBackup(sealAs(std::string(20, 'z')), key)).rfind("备份解压失败: ", 0), 0u);
  const std::string gz = gzipBytes(std::string(100000, 'a')).value();
  EXPECT_EQ(errorOf(openSealedBackup(sealAs(gz.substr(0, gz.size() / 2)), key)), "备份解压失败: unexpected EOF");
  EXPECT_EQ(openSealedBackup(sealAs(gz + gz), key).value().size(), 200000u);

  // A few kilobytes that would inflate far beyond the cap stop at the cap.
  const std::string bomb = gzipBytes(std::string(8u << 20, '\0')).value();
  ASSERT_LT(bomb.size(), 16u << 10);
  EXPECT_EQ(errorOf(gunzipBytes(bomb, 1u << 20)), "备份解压失败: 解压后超过 1 MB，已拒绝");
  EXPECT_EQ(gunzipBytes(bomb, 8u << 20).value().size(), 8u << 20);
}

// ---- Bundles and imports on a real store ----

class BackupTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open();
    DropSeededCommands();
  }
  std::string exportJSON(const std::string& module) {
    auto b = ExportModuleBundle(*db_, module);
    EXPECT_TRUE(b.has_value()) << errorOf(b);
    return b ? EncodeModuleBundle(*b) : "";
  }
  void note(const std::string& name, const std::string& group = "") {
    Note n;
    n.Name = name;
    n.Content = "<p>" + name + "</p>";
    n.GroupName = group;
    ASSERT_TRUE(SaveNote(*db_, n).has_value());
  }
  std::string noteNames() {
    std::string out;
    const auto notes = ListNotes(*db_).value();
    for (const auto& n : notes) out += n.GroupName + "/" + n.Name + " ";
    return out;
  }
};

TEST_F(BackupTest, ModuleNamesAndLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {" Connections ", "remote"}, {"databases", "database"}, {"FAVORITES", "commands"}, {"note", "notes"},
      {"images", "gallery"},       {"bookmark", "bookmarks"}, {"password", "passwords"}, {"launcher", "launcher"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeBackupModule(in).value(), out) << in;
  EXPECT_EQ(errorOf(NormalizeBackupModule(" Tools")), "不支持的备份模块:  Tools");
  EXPECT_EQ(BackupModuleLabel("notes"), "记事本");
  EXPECT_EQ(BackupModuleLabel("launcher"), "启动器");
  EXPECT_EQ(errorOf(clearModuleData(*db_, "tools")), "不支持的模块: tools");
}

TEST_F(BackupTest, EmptyModuleExportsItsGroupsAndImportsEmpty) {
  json j = json::parse(exportJSON("commands"));
  EXPECT_EQ(j["pellmorExport"], 1);
  EXPECT_EQ(j["module"], "commands");
  EXPECT_EQ(j["groups"], json::array({"默认"}));
  EXPECT_FALSE(j.contains("favorites"));
  EXPECT_FALSE(j.contains("launcherPrefs"));
  EXPECT_EQ(j["exportedAt"].get<std::string>().size() >= 20, true);
  // Keys in the bundle's order.
  const std::string text = exportJSON("commands");
  EXPECT_LT(text.find("pellmorExport"), text.find("\"module\""));
  EXPECT_LT(text.find("\"module\""), text.find("exportedAt"));
  EXPECT_LT(text.find("exportedAt"), text.find("groups"));

  Favorite f;
  f.Name = "x";
  f.GroupName = "Ops";
  ASSERT_TRUE(SaveFavorite(*db_, f).has_value());
  EXPECT_EQ(ImportModuleBundle(*db_, text, "favorites").value(), 0);
  EXPECT_TRUE(ListFavorites(*db_)->empty());
  EXPECT_EQ(ListFeatureGroups(*db_, "commands").value(), std::vector<std::string>{"默认"});
}

TEST_F(BackupTest, NotesRoundTripKeepsGroupOrderAndGetsNewIds) {
  note("a", "Work");
  note("b", "Home");
  note("c");
  ASSERT_TRUE(ReorderFeatureGroups(*db_, "notes", {"Home", "Work"}).has_value());
  const std::string text = exportJSON("notes");
  json j = json::parse(text);
  ASSERT_EQ(j["notes"].size(), 3u);
  for (const auto& n : j["notes"]) {
    EXPECT_EQ(n["id"], 0);
    EXPECT_EQ(n["updatedAt"], "");
  }
  const auto groupsBefore = ListFeatureGroups(*db_, "notes").value();
  const int64_t maxIdBefore = Int("SELECT MAX(id) FROM notes");

  note("d", "Other");
  EXPECT_EQ(ImportModuleBundle(*db_, text, " Note ").value(), 3);
  EXPECT_EQ(noteNames(), "Home/b Work/a 默认/c ");
  EXPECT_EQ(ListFeatureGroups(*db_, "notes").value(), groupsBefore);
  EXPECT_GT(Int("SELECT MIN(id) FROM notes"), maxIdBefore);
}

// An optional field of a record goes into the module backup and comes back from it.
TEST_F(BackupTest, HostsKeepTheirSshAliasThroughABackup) {
  Connection imported, typed;
  imported.Name = "app-1";
  imported.Host = "app-1.prod.example.com";
  imported.SshAlias = "app-1";
  typed.Name = "db";
  typed.Host = "10.0.0.2";
  ASSERT_TRUE(SaveConnection(*db_, imported).has_value());
  ASSERT_TRUE(SaveConnection(*db_, typed).has_value());
  const std::string text = exportJSON("remote");
  json j = json::parse(text);
  ASSERT_EQ(j["connections"].size(), 2u);
  EXPECT_EQ(j["connections"][0]["sshAlias"], "app-1");
  EXPECT_FALSE(j["connections"][1].contains("sshAlias"));

  ASSERT_TRUE(clearModuleData(*db_, "remote").has_value());
  EXPECT_EQ(ImportModuleBundle(*db_, text, "remote").value(), 2);
  const auto hosts = ListConnections(*db_).value();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].SshAlias, "app-1");
  EXPECT_EQ(hosts[1].SshAlias, "");
}

TEST_F(BackupTest, RefusedBundlesLeaveTheModuleUntouched) {
  note("keep");
  const std::string notes = exportJSON("notes");
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  const struct {
    std::string json, message;
  } cases[] = {
      {"not json", "无法解析备份文件: "},
      {"[1,2]", "无法解析备份文件: 应为 JSON 对象"},
      {R"({"pellmorExport":"1","module":"notes"})", "无法解析备份文件: 字段 pellmorExport 应为整数"},
      {R"({"pellmorExport":1,"module":7})", "无法解析备份文件: 字段 module 应为文本"},
      {R"({"pellmorExport":1,"module":"notes","notes":{"name":"x"}})", "无法解析备份文件: 字段 notes 应为列表"},
      {R"({"pellmorExport":1,"module":"notes","notes":[{"name":"x"},3]})",
       "无法解析备份文件: 字段 notes 的第 2 项: 应为对象"},
      {R"({"pellmorExport":1,"module":"notes","groups":[["x"]]})", "无法解析备份文件: 字段 groups 的第 1 项: 应为文本"},
      {R"({"pellmorExport":1,"module":"notes","x":)" + deep + "}", "无法解析备份文件: 嵌套层数过多"},
      {R"({"module":"notes","notes":[]})", "不是Pellmor模块备份文件"},
      {R"({"pellmorExport":-1,"module":"notes"})", "不是Pellmor模块备份文件"},
      {R"({"pellmorExport":1,"module":"todo"})", "不支持的备份模块: todo"},
      {R"({"pellmorExport":1,"module":"bookmarks"})", "备份模块不匹配：文件是「书签」，当前是「记事本」"},
  };
  for (const auto& c : cases) {
    std::string err = errorOf(ImportModuleBundle(*db_, c.json, "notes"));
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << c.json.substr(0, 80);
  }
  EXPECT_EQ(errorOf(ImportModuleBundle(*db_, notes, "bookmarks")), "备份模块不匹配：文件是「记事本」，当前是「书签」");
  EXPECT_EQ(noteNames(), "默认/keep ");
}

// A small file of many empty elements never becomes a document tree of gigabytes, and what one
// module's backup may inflate to follows what the module holds.
TEST_F(BackupTest, ParseAndInflationBudgets) {
  note("keep");
  std::string many = R"({"pellmorExport":1,"module":"notes","notes":[)";
  for (int i = 0; i < 1'100'000; ++i) many += "{},";
  many += "{}]}";
  EXPECT_EQ(errorOf(ImportModuleBundle(*db_, many, "notes")), "无法解析备份文件: 元素超过 2000000 个，已停止");
  EXPECT_EQ(noteNames(), "默认/keep ");

  EXPECT_EQ(MaxBundleBytes("gallery"), kMaxBackupBytes);
  EXPECT_EQ(MaxBundleBytes("remote"), 64u << 20);
  EXPECT_EQ(MaxBundleBytes("todo"), 0u);
  const std::string bomb = SealBackup(std::string((64u << 20) + 1, ' '), kPass).value();
  EXPECT_EQ(errorOf(OpenBackup(bomb, kPass, MaxBundleBytes("remote"))), "备份解压失败: 解压后超过 64 MB，已拒绝");
}

TEST_F(BackupTest, AFailingRecordRollsTheWholeImportBack) {
  note("old-1", "Old");
  note("old-2");
  json j = json::parse(exportJSON("notes"));
  j["groups"] = json::array({"默认", "New"});
  j["notes"] = json::array();
  for (int i = 0; i < 5; ++i) j["notes"].push_back({{"name", "new-" + std::to_string(i)}, {"groupName", "New"}});
  Exec(
      "CREATE TRIGGER no_three BEFORE INSERT ON notes WHEN NEW.name = 'new-3' BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END");

  EXPECT_EQ(errorOf(ImportModuleBundle(*db_, j.dump(), "notes")), "导入失败，已恢复导入前的原数据。原因：refused");
  EXPECT_EQ(noteNames(), "Old/old-1 默认/old-2 ");
  EXPECT_EQ(ListFeatureGroups(*db_, "notes").value(), (std::vector<std::string>{"默认", "Old"}));
  EXPECT_FALSE(db_->Acquire()->InTransaction());
}

// A group name with blanks around it is stored trimmed, so the records' group and the group list
// agree and moving records inside the group finds them.
TEST_F(BackupTest, ImportedGroupNamesAreTrimmed) {
  const std::pair<const char*, const char*> modules[] = {
      {"remote", "connections"},  {"database", "databases"},  {"commands", "favorites"}, {"notes", "notes"},
      {"bookmarks", "bookmarks"}, {"passwords", "passwords"}, {"gallery", "gallery"}};
  for (const auto& [module, key] : modules) {
    json j = json::parse(exportJSON(module));
    j["groups"] = json::array({"默认", " Ops "});
    j[key] = json::array({{{"name", "a"}, {"title", "a"}, {"groupName", " Ops "}},
                          {{"name", "b"}, {"title", "b"}, {"groupName", "\tOps\n"}}});
    ASSERT_EQ(ImportModuleBundle(*db_, j.dump(), module).value(), 2) << module;
    EXPECT_EQ(ListFeatureGroups(*db_, module).value(), (std::vector<std::string>{"默认", "Ops"})) << module;
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM connections WHERE group_name = 'Ops'"), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM notes WHERE group_name = 'Ops'"), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM gallery_images WHERE group_name = 'Ops'"), 2);
  const auto hosts = ListConnections(*db_).value();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_TRUE(MoveConnection(*db_, hosts[0].ID, 1).has_value());
  EXPECT_EQ(ListConnections(*db_).value()[0].Name, "b");
}

TEST_F(BackupTest, LauncherRoundTrip) {
  const int64_t first = EnsureDefaultLauncherGroup(*db_).value();
  const int64_t tools = SaveLauncherGroup(*db_, {0, "Tools", 0}).value();
  LauncherItem a;
  a.GroupID = tools;
  a.Title = "term";
  a.Path = "/usr/bin/xterm";
  a.Args = "-e top";
  a.IconCache = "data:image/png;base64,AAAA";
  ASSERT_TRUE(SaveLauncherItem(*db_, a).has_value());
  LauncherItem b;
  b.GroupID = first;
  b.Title = "home";
  ASSERT_TRUE(SaveLauncherItem(*db_, b).has_value());
  LauncherPrefs p;
  p.Skin = "dark";
  p.IconSize = 48;
  ASSERT_TRUE(SaveLauncherPrefs(*db_, p).has_value());
  const std::string text = exportJSON("launcher");
  json j = json::parse(text);
  EXPECT_EQ(j["launcherGroups"][1], (json{{"id", 0}, {"name", "Tools"}, {"sort", 1}}));
  EXPECT_EQ(j["launcherItems"][1]["groupName"], "Tools");
  EXPECT_FALSE(j["launcherItems"][0].contains("iconCache"));
  EXPECT_FALSE(j.contains("groups"));
  EXPECT_EQ(j["launcherPrefs"]["skin"], "dark");

  ASSERT_TRUE(SaveLauncherGroup(*db_, {0, "Extra", 0}).has_value());
  p.Skin = "teal";
  ASSERT_TRUE(SaveLauncherPrefs(*db_, p).has_value());
  const int64_t rev = GetLauncherSyncRev(*db_);
  EXPECT_EQ(ImportModuleBundle(*db_, text, "launcher").value(), 2);
  auto groups = ListLauncherGroups(*db_).value();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].Name, "Tools");
  auto items = ListLauncherItems(*db_, groups[1].ID).value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Args, "-e top");
  EXPECT_EQ(items[0].IconCache, "data:image/png;base64,AAAA");
  EXPECT_EQ(GetLauncherPrefs(*db_).Skin, "dark");
  EXPECT_EQ(GetLauncherSyncRev(*db_), rev + 1);

  // Items of groups the file does not list get a group of that name; no groups: the default one.
  const std::string loose =
      R"({"pellmorExport":1,"module":"launcher","launcherItems":[{"groupName":"Ghost","title":"g"},{"title":"d"}]})";
  EXPECT_EQ(ImportModuleBundle(*db_, loose, "launcher").value(), 2);
  groups = ListLauncherGroups(*db_).value();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Name, "默认");
  EXPECT_EQ(groups[1].Name, "Ghost");
}

// Secrets travel in plain text inside the sealed file and are sealed again under the data key of
// the store that imports them.
TEST_F(BackupTest, SecretsSurviveAMoveToAnotherStore) {
  Connection c;
  c.Name = "web";
  c.Host = "10.0.0.1";
  c.Password = "conn-secret";
  ASSERT_TRUE(SaveConnection(*db_, c).has_value());
  Database d;
  d.Name = "pg";
  d.Engine = "postgres";
  d.Password = "db-secret";
  ASSERT_TRUE(SaveDatabase(*db_, d).has_value());
  WebPassword w;
  w.Title = "mail";
  w.Password = "web-secret";
  ASSERT_TRUE(SaveWebPassword(*db_, w).has_value());
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* m : {"remote", "database", "passwords"})
    files.emplace_back(m, SealBackup(exportJSON(m), kPass).value());
  const std::string oldKey = Text("SELECT value FROM settings WHERE key = 'dataCryptoKey'");

  Restart();
  testing::ScratchDir other;
  auto db = DB::Open((other / "Pellmor.db").string());
  ASSERT_TRUE(db.has_value()) << errorOf(db);
  for (const auto& [m, file] : files) {
    auto json = OpenBackup(file, kPass);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(ImportModuleBundle(**db, *json, m).value(), 1) << m;
  }
  EXPECT_EQ(ListConnections(**db).value().at(0).Password, "conn-secret");
  EXPECT_EQ(ListDatabases(**db).value().at(0).Password, "db-secret");
  EXPECT_EQ(ListWebPasswords(**db).value().at(0).Password, "web-secret");
  auto c2 = (*db)->Acquire();
  for (const char* sql :
       {"SELECT password FROM connections", "SELECT password FROM databases", "SELECT password FROM web_passwords"}) {
    auto stored = sqlite::QueryText(*c2, sql).value().value_or("");
    EXPECT_EQ(stored.rfind("TG1:", 0), 0u) << sql;
  }
  EXPECT_NE(sqlite::QueryText(*c2, "SELECT value FROM settings WHERE key = 'dataCryptoKey'").value().value_or(""),
            oldKey);
}

// A profile's choices (read-only, create a missing SQLite file, the tunnel host) travel in the
// backup; a backup written before they existed imports with all of them off.
TEST_F(BackupTest, DatabaseChoicesRoundTripAndOldBackupsImport) {
  Database d;
  d.Name = "lite";
  d.Engine = "sqlite";
  d.DBName = "/srv/app.db";
  d.ReadOnly = true;
  d.CreateIfMissing = true;
  ASSERT_TRUE(SaveDatabase(*db_, d).has_value());
  Connection bastion;
  bastion.Name = "bastion";
  bastion.Host = "10.0.0.1";
  const int64_t via = SaveConnection(*db_, bastion).value();
  Database tunnelled;
  tunnelled.Name = "orders";
  tunnelled.Engine = "mariadb";
  tunnelled.Host = "10.1.0.5";
  tunnelled.TunnelHostID = via;
  ASSERT_TRUE(SaveDatabase(*db_, tunnelled).has_value());
  const std::string text = exportJSON("database");
  EXPECT_EQ(ImportModuleBundle(*db_, text, "database").value(), 2);
  Database back = ListDatabases(*db_).value().at(0);
  EXPECT_TRUE(back.ReadOnly);
  EXPECT_TRUE(back.CreateIfMissing);
  EXPECT_EQ(ListDatabases(*db_).value().at(1).TunnelHostID, via);

  json old = json::parse(text);
  old["databases"][0].erase("readOnly");
  old["databases"][0].erase("createIfMissing");
  old["databases"][1].erase("tunnelHostId");
  EXPECT_EQ(ImportModuleBundle(*db_, old.dump(), "database").value(), 2);
  back = ListDatabases(*db_).value().at(0);
  EXPECT_EQ(back.DBName, "/srv/app.db");
  EXPECT_FALSE(back.ReadOnly);
  EXPECT_FALSE(back.CreateIfMissing);
  EXPECT_EQ(ListDatabases(*db_).value().at(1).TunnelHostID, 0);
}

// A profile names its SSH host by id, which means nothing in another store or once the hosts are
// restored: imports point it at the matching host, or mark the host gone (never a direct
// connection, never whatever host now has that id).
TEST_F(BackupTest, ProfilesFollowTheirSshHostThroughBackups) {
  auto saveHost = [](DB& db, const std::string& name, const std::string& address) {
    Connection c;
    c.Name = name;
    c.Host = address;
    c.Username = "ops";
    return SaveConnection(db, c).value();
  };
  auto idOf = [](DB& db, const std::string& name) {
    const auto hosts = ListConnections(db).value();
    for (const auto& c : hosts)
      if (c.Name == name) return c.ID;
    return int64_t{0};
  };
  const int64_t bastion = saveHost(*db_, "bastion", "10.0.0.1");
  const int64_t jump = saveHost(*db_, "jump", "10.0.0.2");
  for (const auto& [name, via] : {std::pair{"orders", bastion}, std::pair{"stock", jump}}) {
    Database d;
    d.Name = name;
    d.Engine = "mariadb";
    d.Host = "10.1.0.5";
    d.TunnelHostID = via;
    ASSERT_TRUE(SaveDatabase(*db_, d).has_value());
  }
  auto tunnels = [](DB& db) {
    std::vector<int64_t> out;
    const auto profiles = ListDatabases(db).value();
    for (const auto& d : profiles) out.push_back(d.TunnelHostID);
    return out;
  };

  // The hosts restored get new ids; the profiles follow them.
  EXPECT_EQ(ImportModuleBundle(*db_, exportJSON("remote"), "remote").value(), 2);
  EXPECT_NE(idOf(*db_, "bastion"), bastion);
  EXPECT_EQ(tunnels(*db_), (std::vector<int64_t>{idOf(*db_, "bastion"), idOf(*db_, "jump")}));
  // A host the restored list no longer has leaves its profile pointing at a host that is gone.
  json without = json::parse(exportJSON("remote"));
  without["connections"].erase(1);
  EXPECT_EQ(ImportModuleBundle(*db_, without.dump(), "remote").value(), 1);
  const int64_t jumpBefore = tunnels(*db_)[1];
  EXPECT_FALSE(GetConnection(*db_, jumpBefore).has_value());
  EXPECT_EQ(ImportModuleBundle(*db_, exportJSON("remote"), "remote").value(), 1);
  EXPECT_EQ(tunnels(*db_), (std::vector<int64_t>{idOf(*db_, "bastion"), jumpBefore}));

  // In another store the same ids belong to other hosts: the profile goes through the host of
  // the same name and address, and a host that store lacks is gone.
  saveHost(*db_, "jump", "10.0.0.2");
  ASSERT_TRUE(SaveDatabase(*db_,
                           [&] {
                             auto d = ListDatabases(*db_).value().at(1);
                             d.TunnelHostID = idOf(*db_, "jump");
                             return d;
                           }())
                  .has_value());
  const std::string profiles = exportJSON("database");
  EXPECT_EQ(json::parse(profiles)["tunnelHosts"].size(), 2u);
  const int64_t exportedBastion = idOf(*db_, "bastion");
  Restart();
  testing::ScratchDir other;
  auto db = DB::Open((other / "Pellmor.db").string());
  ASSERT_TRUE(db.has_value()) << errorOf(db);
  int64_t decoy = 0;
  while (decoy < exportedBastion) decoy = saveHost(**db, "decoy", "10.9.9.9");
  ASSERT_EQ(decoy, exportedBastion);
  const int64_t here = saveHost(**db, "bastion", "10.0.0.1");
  EXPECT_EQ(ImportModuleBundle(**db, profiles, "database").value(), 2);
  EXPECT_EQ(tunnels(**db), (std::vector<int64_t>{here, kTunnelHostGone}));
  // A backup without the host list (or naming a host it does not describe) marks them gone too.
  json bare = json::parse(profiles);
  bare.erase("tunnelHosts");
  EXPECT_EQ(ImportModuleBundle(**db, bare.dump(), "database").value(), 2);
  EXPECT_EQ(tunnels(**db), (std::vector<int64_t>{kTunnelHostGone, kTunnelHostGone}));
}

// A process killed in the middle of a large import leaves the module as it was: the clear and the
// inserts are one transaction, and the next open rolls the interrupted one back.
TEST_F(BackupTest, KilledImportLeavesTheModuleAsItWas) {
  note("before-1", "Old");
  note("before-2");
  std::string big = R"({"pellmorExport":1,"module":"notes","notes":[)";
  for (int i = 0; i < 120000; ++i)
    big += (i ? "," : "") + std::string(R"({"name":"n)") + std::to_string(i) + R"(","groupName":"G"})";
  big += "]}";
  const std::string journal = path_ + "-journal";
  Restart();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto db = DB::Open(path_);
    if (!db) ::_exit(2);
    (void)!::write(ready[1], "r", 1);
    auto r = ImportModuleBundle(**db, big, "notes");
    ::_exit(r ? 0 : 3);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // The import's transaction is under way once its journal exists; let it write a little longer
  // (an idle machine writes the whole module in well under a second).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(journal) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be interrupted";
  ASSERT_TRUE(fs::exists(journal));

  Open();
  EXPECT_EQ(noteNames(), "Old/before-1 默认/before-2 ");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'notes' AND name = 'G'"), 0);
}

}  // namespace
}  // namespace store
