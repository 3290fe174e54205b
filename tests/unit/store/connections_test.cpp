/*
 * Checks how connection records are normalised, sealed, ordered and turned into JSON, mostly
 * against a real store file. Records go in through SaveConnection and come back through
 * GetConnection or ListConnections, while raw SQL plants values a save would not write and shows
 * what a column really holds. The password tests also depend on the process-wide data key, which
 * has to be held before anything can be sealed. Positions are numbers within one group, and
 * several tests build on the order left by their own earlier steps.
 */
#include "store/connections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/crypto.h"
#include "store/groups.h"
#include "store/sqlite.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Ids = std::vector<int64_t>;

class ConnectionsTest : public testing::KeyedStoreTest {
 protected:
  // A failed save is reported but does not stop the test; the caller goes on with id 0. The record
  // is taken by value, so the caller's copy keeps its old ID and saving it again inserts another
  // row unless the ID is set.
  int64_t save(Connection c) {
    auto id = SaveConnection(*db_, std::move(c));
    EXPECT_TRUE(id.has_value()) << id.error().message;
    return id.value_or(0);
  }
  // Leaves the ID at its default, which makes the save an insert, and fills in just enough for
  // tests that care about name and group.
  int64_t save(const std::string& name, const std::string& group) {
    Connection c;
    c.Name = name;
    c.Host = "10.0.0.1";
    c.GroupName = group;
    return save(c);
  }
  Connection get(int64_t id) {
    auto c = GetConnection(*db_, id);
    EXPECT_TRUE(c.has_value()) << c.error().message;
    return c.value_or(Connection{});
  }
  // "id:sort" of a group in position order.
  std::string positions(const std::string& group) {
    // Goes past the list functions and matches the group name exactly, so a stored name such as "
    // L " can be looked up with its blanks. Each entry ends in a blank, which the expected strings
    // have to include: "3:0 2:1 1:2 ".
    std::string out;
    auto c = db_->Acquire();
    auto st = c->Prepare("SELECT id, sort FROM connections WHERE group_name = ? ORDER BY sort, id");
    st->BindAll(group);
    while (st->Step().value_or(false)) out += std::to_string(st->Int(0)) + ":" + std::to_string(st->Int(1)) + " ";
    return out;
  }
};

TEST(ConnectionTypes, NormalizeTypeAndDefaultPort) {
  // Unknown types fall back to ssh. Blanks are removed at the ends but not inside, so " RDP " is
  // rdp while "r dp" is unknown and gets ssh with port 22. DefaultPort receives the same raw text
  // and so has to normalise it too. Port 0 stands for types that use no network port.
  const std::tuple<std::string, std::string, int64_t> cases[] = {
      {"ssh", "ssh", 22},    {"", "ssh", 22},          {"vnc", "ssh", 22},        {" RDP ", "rdp", 3389},
      {"Sftp", "sftp", 22},  {"telnet", "telnet", 23}, {"RLOGIN", "rlogin", 513}, {"\tserial\n", "serial", 0},
      {"Local", "local", 0}, {"r dp", "ssh", 22},
  };
  for (const auto& [in, type, port] : cases) {
    EXPECT_EQ(NormalizeType(in), type) << in;
    EXPECT_EQ(DefaultPort(in), port) << in;
  }
}

TEST(ConnectionTypes, NormalizeExpire) {
  // After leading blanks the first ten characters must form a real date, and whatever follows is
  // cut off. Leap years follow the full rule: 2000 is divisible by 400 and has a 29 February, 1900
  // is not and has none. "+025-01-01" has the right length, but a sign is no digit, which a
  // lenient number parser would let pass.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t ", ""},
      {"2025-03-01", "2025-03-01"},
      {"2025-03-01 12:00", "2025-03-01"},
      {"\t 2024-02-29xyz", "2024-02-29"},
      {"  2024-02-30", ""},
      {"2023-02-29", ""},
      {"2000-02-29", "2000-02-29"},
      {"1900-02-29", ""},
      {"2025/03/01", ""},
      {"2025-3-01", ""},
      {"2025-13-01", ""},
      {"2025-04-31", ""},
      {"2025-00-10", ""},
      {"2025-01-00", ""},
      {"25-01-01", ""},
      {"+025-01-01", ""},
      {"\n2025-01-01", ""},  // only blanks and tabs are stripped
      {"2025-12-31\t", "2025-12-31"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeExpire(in), out) << "[" << in << "]";
}

TEST(ConnectionJson, EveryKeyAlwaysPresentAndTolerantReading) {
  const std::vector<std::string> keys = {
      "id",        "name",        "type",          "host",     "port",     "username",  "password", "groupName",
      "remark",    "commands",    "expireAt",      "rdpMode",  "rdpWidth", "rdpHeight", "rdpColor", "rdpClipboard",
      "rdpDrives", "rdpPrinters", "rdpSmartCards", "rdpAudio", "rdpMic",   "sort",      "updatedAt"};
  json empty = Connection{};
  // The exact count also catches an added key, which the loop over the known names would miss.
  ASSERT_EQ(empty.size(), 23u);
  for (const auto& k : keys) EXPECT_TRUE(empty.contains(k)) << k;

  Connection c;
  c.ID = 7;
  c.Name = "web";
  c.Port = 2222;
  c.GroupName = "Ops";
  c.RdpSmartCards = true;
  c.RdpAudio = 2;
  c.Sort = 3;
  c.UpdatedAt = "2025-01-01 10:00:00";
  json j = c;
  EXPECT_EQ(j["rdpSmartCards"], true);
  Connection back = j.get<Connection>();
  // Comparing the two JSON forms covers every key at once, without a list of field checks that
  // could fall behind.
  EXPECT_EQ(json(back), j);

  // Missing keys and wrong types read as zero values; a JavaScript 22.0 is an integer.
  Connection odd = json{{"name", 5}, {"port", 22.0}, {"rdpMic", 1}, {"host", nullptr}, {"id", "9"}}.get<Connection>();
  EXPECT_EQ(odd.Name, "");
  // A whole number written as a fraction is accepted, a number counts as a boolean, but text is
  // not turned into a number: the id "9" reads as 0.
  EXPECT_EQ(odd.Port, 22);
  EXPECT_TRUE(odd.RdpMic);
  EXPECT_EQ(odd.ID, 0);
  // A value that is not an object at all gives an empty record instead of an exception.
  EXPECT_EQ(json::array().get<Connection>().Name, "");
}

TEST_F(ConnectionsTest, SaveNormalisesEveryField) {
  struct Case {
    std::string type;
    int64_t port;
    std::string wantType;
    int64_t wantPort;
  };
  // Port 0 asks for the default of the normalised type, so "vnc" gets the ssh port. Any other
  // number is kept, even -5: the save replaces zero and does not check the range.
  const Case cases[] = {
      {" RDP ", 0, "rdp", 3389},   {"vnc", 0, "ssh", 22},        {"SERIAL", 0, "serial", 0}, {"local", 0, "local", 0},
      {"telnet", 0, "telnet", 23}, {"rlogin", 0, "rlogin", 513}, {"ssh", -5, "ssh", -5},     {"rdp", 3390, "rdp", 3390},
  };
  for (const Case& k : cases) {
    Connection c;
    c.Name = "h";
    c.Host = "h";
    c.Type = k.type;
    c.Port = k.port;
    Connection got = get(save(c));
    EXPECT_EQ(got.Type, k.wantType) << k.type;
    EXPECT_EQ(got.Port, k.wantPort) << k.type;
  }

  Connection c;
  c.Name = "desk";
  c.Host = "10.1.1.1";
  c.ExpireAt = "  2024-02-30";
  c.RdpMode = "FullScreen";  // the modes are case-sensitive
  c.RdpWidth = 0;
  c.RdpHeight = -1;
  c.RdpColor = 24;
  c.RdpAudio = 3;
  int64_t id = save(c);
  // Joins the stored columns in SQL, because reading through GetConnection normalises again and
  // could hide a bad value in the file. The impossible date becomes empty, "FullScreen" becomes
  // window, sizes 0 and -1 become 1600 and 900, colour 24 becomes 32, audio 3 becomes 0 and the
  // empty group becomes the default one.
  EXPECT_EQ(Text("SELECT expire_at || '|' || rdp_mode || '|' || rdp_width || '|' || rdp_height || '|' || rdp_color"
                 " || '|' || rdp_audio || '|' || group_name FROM connections WHERE id = " +
                 std::to_string(id)),
            "|window|1600|900|32|0|默认");
  // Nineteen characters is the length of a time such as "2025-01-01 10:00:00".
  EXPECT_EQ(get(id).UpdatedAt.size(), 19u);

  // Now the accepted values, to show that the save leaves them as they are. The ID in c is still
  // 0, so this adds a second record.
  c.ExpireAt = "2024-02-29 and later";
  c.RdpMode = "multimon";
  c.RdpColor = 16;
  c.RdpAudio = 2;
  c.RdpWidth = 1280;
  Connection got = get(save(c));
  EXPECT_EQ(got.ExpireAt, "2024-02-29");
  EXPECT_EQ(got.RdpMode, "multimon");
  EXPECT_EQ(got.RdpColor, 16);
  EXPECT_EQ(got.RdpAudio, 2);
  EXPECT_EQ(got.RdpWidth, 1280);

  // The save made sure the group exists.
  c.GroupName = "Lab";
  save(c);
  auto groups = ListFeatureGroups(*db_, "remote");
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(*groups, (std::vector<std::string>{"默认", "Lab"}));
}

TEST_F(ConnectionsTest, StoredOddValuesReadBackNormalised) {
  // Inserted by SQL to get past the normalising in SaveConnection; the reading side has to cope
  // with such rows by itself.
  Exec(
      "INSERT INTO connections(name, host, updated_at, rdp_mode, rdp_width, rdp_height, rdp_color, rdp_audio,"
      " rdp_clipboard, rdp_drives) VALUES('a', 'h', 'x', '', 0, -3, 24, 7, 5, 0),"
      " ('b', 'h', 'x', 'weird', 800, 600, 16, -1, 0, 1)");
  auto list = ListConnections(*db_);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  const Connection& a = (*list)[0];
  EXPECT_EQ(a.RdpMode, "window");
  EXPECT_EQ(a.RdpWidth, 1600);
  EXPECT_EQ(a.RdpHeight, 900);
  EXPECT_EQ(a.RdpColor, 32);
  EXPECT_EQ(a.RdpAudio, 0);
  // The column holds 5: any value but zero reads as true.
  EXPECT_TRUE(a.RdpClipboard);
  EXPECT_FALSE(a.RdpDrives);
  const Connection& b = (*list)[1];
  EXPECT_EQ(b.RdpMode, "weird");  // only an empty mode is replaced on read
  EXPECT_EQ(b.RdpColor, 16);
  EXPECT_EQ(b.RdpAudio, 0);
  EXPECT_TRUE(b.RdpDrives);
}

TEST_F(ConnectionsTest, PasswordsAreSealedAndALostKeyReadsEmpty) {
  Connection c;
  c.Name = "db1";
  c.Host = "h";
  c.Password = "s3cret pass";
  int64_t id = save(c);
  // The raw column is needed here, since GetConnection returns the opened password.
  std::string stored = Text("SELECT password FROM connections WHERE id = " + std::to_string(id));
  EXPECT_EQ(stored.rfind("TG1:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(get(id).Password, "s3cret pass");

  // An already sealed value is opened and sealed again, not sealed twice.
  c.ID = id;
  c.Password = stored;
  save(c);
  // Had the sealed text been sealed as if it were a password, opening it once would give back the
  // "TG1:" text.
  EXPECT_EQ(get(id).Password, "s3cret pass");

  // Empty stays empty; a plain legacy value reads unchanged.
  c.Password = "";
  save(c);
  EXPECT_EQ(Text("SELECT password FROM connections WHERE id = " + std::to_string(id)), "");
  // Both rows need SQL, as a save would seal the first and refuse the second. "junk" carries the
  // prefix of a sealed value but no valid Base64 after it.
  Exec("INSERT INTO connections(name, host, password, updated_at) VALUES('legacy', 'h', 'plain-old', 'x')");
  Exec("INSERT INTO connections(name, host, password, updated_at) VALUES('junk', 'h', 'TG1:!!', 'x')");

  // A sealed value that cannot be opened is refused on save and nothing is written.
  c.Password = "TG1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  // The name is changed along with the bad password, so a save that wrote part of the record would
  // show up in the check below.
  c.Name = "changed";
  auto bad = SaveConnection(*db_, c);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "密码密文无效，请重新输入密码");
  EXPECT_EQ(get(id).Name, "db1");

  // The key that sealed it is gone: the record still lists, with an empty password.
  c.Name = "db1";
  c.Password = "s3cret pass";
  save(c);
  auto other = RandomBytes(32);
  ASSERT_TRUE(other.has_value());
  // The held key is copied before it is replaced, because the holder is shared by the whole
  // process and the key cannot be had back from it afterwards.
  DataKey previous = *HeldDataKey();
  ASSERT_TRUE(SetDataKeyBytes(*other).has_value());
  auto list = ListConnections(*db_);
  // Put back before the result is looked at: an assertion that ends the test early would otherwise
  // leave the wrong key in place.
  ASSERT_TRUE(SetDataKeyBytes(previous.view()).has_value());
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  for (const Connection& x : *list) {
    // "db1" was sealed under the key that is gone and "junk" cannot be opened under any key, so
    // both read empty. "legacy" was never sealed and does not depend on a key.
    std::string want = x.Name == "legacy" ? "plain-old" : "";
    EXPECT_EQ(x.Password, want) << x.Name;
  }
  // The list of entries opens nothing: every stored password counts as set.
  auto entries = ListConnectionEntries(*db_);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  for (size_t i = 0; i < entries->size(); ++i) {
    const auto& e = (*entries)[i];
    // Both lists must come in the same order, which is what lets this loop compare them by index.
    EXPECT_EQ(e.record.Name, (*list)[i].Name);
    EXPECT_TRUE(e.record.Password.empty());
    // This holds for "junk" too, although its password opens to nothing.
    EXPECT_TRUE(e.hasPassword) << e.record.Name;
  }
}

TEST(ConnectionJson, ListEntryLeavesThePasswordOut) {
  for (const bool set : {true, false}) {
    ConnectionEntry e;
    e.record.Name = "web";
    // The alias is written only when it is not empty, so it is set here to have it compared as
    // well.
    e.record.SshAlias = "web-alias";
    e.hasPassword = set;
    std::string text;
    AppendJson(text, e);
    json j = json::parse(text);
    // The expected object comes from the full JSON of the record, less the password and plus the
    // flag. A field added to one writer and forgotten in the other makes the two differ.
    json whole = e.record;
    whole.erase("password");
    whole["hasPassword"] = set;
    EXPECT_EQ(j, whole);
  }
}

TEST_F(ConnectionsTest, NewRecordsGoLastAndGroupChangesGoLastThere) {
  int64_t a = save("a", "G");
  int64_t b = save("b", "G");
  // The first record of a group gets position 1, and each new one goes one past the highest.
  EXPECT_EQ(positions("G"), std::to_string(a) + ":1 " + std::to_string(b) + ":2 ");

  // Only the name changes: the place stays.
  Connection ca = get(a);
  ca.Name = "a2";
  save(ca);
  EXPECT_EQ(get(a).Sort, 1);

  // Stored with blanks around the group name: still the same group, place kept.
  Exec("UPDATE connections SET group_name = ' G ' WHERE id = " + std::to_string(a));
  save(ca);
  // The names must be compared trimmed. Taken literally, " G " to "G" would count as a change of
  // group and send the record to the end, behind b.
  EXPECT_EQ(get(a).Sort, 1);
  EXPECT_EQ(get(a).GroupName, "G");

  int64_t h1 = save("h1", "H");
  int64_t h2 = save("h2", "H");
  // The gap tells two rules apart: a newcomer takes the highest position plus one, here 11, and
  // not the number of records plus one, which would be 3.
  Exec("UPDATE connections SET sort = 10 WHERE id = " + std::to_string(h2));
  Connection cb = get(b);
  cb.GroupName = "H";
  save(cb);
  EXPECT_EQ(positions("H"), std::to_string(h1) + ":1 " + std::to_string(h2) + ":10 " + std::to_string(b) + ":11 ");

  // An empty group is the default group.
  cb.GroupName = "";
  save(cb);
  EXPECT_EQ(get(b).GroupName, "默认");
  // The default group had no records yet, so numbering starts at 1 there.
  EXPECT_EQ(get(b).Sort, 1);
}

TEST_F(ConnectionsTest, UpdateOfMissingRecordIsAnError) {
  Connection c;
  // An ID other than 0 asks for an update. It must not turn into an insert when the row is
  // missing, hence the count of 0 below.
  c.ID = 4242;
  c.Name = "ghost";
  c.Host = "h";
  auto r = SaveConnection(*db_, c);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "连接不存在");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM connections"), "0");

  auto g = GetConnection(*db_, 4242);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().message, "连接不存在");
  // Deleting is the exception: removing a record that is not there counts as success.
  EXPECT_TRUE(DeleteConnection(*db_, 4242).has_value());
}

TEST_F(ConnectionsTest, MoveMessagesAndPositions) {
  int64_t a = save("a", "G"), b = save("b", "G"), c = save("c", "G"), d = save("d", "G");
  int64_t solo = save("solo", "Solo");
  struct Case {
    int64_t id;
    int delta;
    std::string error;
    Ids order;  // the group's order after a successful move
  };
  // The rows run in order on the same records, and each move starts from what the last one left.
  // After {a, 3} the order is d, b, c, a; moving c up by 2 then exchanges it with d and gives c,
  // b, d, a. A move past either end is refused, not shortened, and a group of one has its own
  // message whatever the direction.
  const Case cases[] = {
      {a, -1, "已在最前，无法再上移", {}},
      {d, 1, "已在最后，无法再下移", {}},
      {a, 4, "已在最后，无法再下移", {}},
      {solo, -1, "当前分组内只有一条，无法调整顺序", {}},
      {solo, 3, "当前分组内只有一条，无法调整顺序", {}},
      {999, 1, "连接不存在", {}},
      {999, 0, "", {}},  // nothing to do, not even a lookup
      {a, 1, "", {b, a, c, d}},
      {a, -1, "", {a, b, c, d}},
      {a, 3, "", {d, b, c, a}},  // an exchange with the record 3 places down, not a shift
      {c, -2, "", {c, b, d, a}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.id) + " by " + std::to_string(k.delta));
    auto r = MoveConnection(*db_, k.id, k.delta);
    if (!k.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, k.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // The row {999, 0} has neither an error nor an order; success is all it asks for.
    if (k.order.empty()) continue;
    std::string want;
    // A successful move numbers the whole group again from 0 without gaps, although the saves had
    // given 1 to 4.
    for (size_t i = 0; i < k.order.size(); ++i) want += std::to_string(k.order[i]) + ":" + std::to_string(i) + " ";
    EXPECT_EQ(positions("G"), want);
  }
}

TEST_F(ConnectionsTest, ListOrderAndReorder) {
  auto none = ListConnections(*db_);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  int64_t b1 = save("b1", "B"), a1 = save("a1", "A"), b2 = save("b2", "B"), a2 = save("a2", "A");
  int64_t other = save("x", "X");
  // The group name is trimmed; an id of another group uses its position but is not changed.
  ASSERT_TRUE(ReorderConnections(*db_, " B ", {b2, other, b1}).has_value());
  // Positions are the indexes in the given list. The foreign id takes index 1, so b1 gets 2 and a
  // gap remains.
  EXPECT_EQ(positions("B"), std::to_string(b2) + ":0 " + std::to_string(b1) + ":2 ");
  EXPECT_EQ(get(other).Sort, 1);

  auto list = ListConnections(*db_);
  ASSERT_TRUE(list.has_value());
  Ids ids;
  for (const auto& c : *list) ids.push_back(c.ID);
  // Groups are listed by name, not by age: B was made first but A leads. Within B the new
  // positions put b2 ahead of b1.
  EXPECT_EQ(ids, (Ids{a1, a2, b2, b1, other}));

  // An empty group with an empty list is accepted and changes nothing that would be an error.
  ASSERT_TRUE(ReorderConnections(*db_, "", {}).has_value());
}

TEST_F(ConnectionsTest, DuplicatePositionsAreRepairedByName) {
  int64_t z = save("zeta", "G"), a = save("Alpha", "G"), m = save("mid", "G");
  int64_t k1 = save("k1", "K"), k2 = save("k2", "K");
  Exec("UPDATE connections SET sort = 5 WHERE group_name = 'G'");
  // Gives K the positions 9 and 2: distinct, but with a gap and against the order of saving, so
  // any needless renumbering would show.
  Exec("UPDATE connections SET sort = 9 WHERE id = " + std::to_string(k1));
  // A legacy group name with blanks around it is repaired under that very name.
  Exec(
      "INSERT INTO connections(name, host, group_name, sort, updated_at) VALUES('l2', 'h', ' L ', 0, 'x'),"
      " ('L1', 'h', ' L ', 0, 'x')");
  ASSERT_TRUE(db_->normalizeConnectionSorts().has_value());
  // The ids follow from the order of the inserts: k1 and k2 took m + 1 and m + 2, then "l2" got m
  // + 3 and "L1" m + 4. By name "L1" comes first.
  EXPECT_EQ(positions(" L "), std::to_string(m + 4) + ":0 " + std::to_string(m + 3) + ":1 ");
  EXPECT_EQ(positions("G"), std::to_string(a) + ":0 " + std::to_string(m) + ":1 " + std::to_string(z) + ":2 ");
  // Distinct positions are left alone.
  EXPECT_EQ(positions("K"), std::to_string(k2) + ":2 " + std::to_string(k1) + ":9 ");
}

// The ssh alias is written only when set, and an edit of what the alias names drops it.
TEST_F(ConnectionsTest, SshAliasIsOptionalAndDroppedWhenTheAddressIsEdited) {
  Connection c;
  c.Name = "app-1";
  c.Host = "app-1.prod.example.com";
  c.Username = "deploy";
  c.SshAlias = "app-1";
  const int64_t id = save(c);
  Connection stored = get(id);
  EXPECT_EQ(stored.SshAlias, "app-1");
  json j = stored;
  EXPECT_EQ(j["sshAlias"], "app-1");
  std::string text;
  AppendJson(text, stored);
  // The two JSON writers have to agree about the optional key as well.
  EXPECT_EQ(json::parse(text), j);
  EXPECT_EQ(j.get<Connection>().SshAlias, "app-1");
  // An absent key and not an empty string; the direct writer is held to the same below.
  EXPECT_FALSE(json(Connection{}).contains("sshAlias"));
  text.clear();
  AppendJson(text, Connection{});
  EXPECT_EQ(text.find("sshAlias"), std::string::npos);

  // Name, group, remark and password are the user's own: the alias stays.
  stored.Name = "app one";
  stored.GroupName = "Prod";
  stored.Remark = "via bastion";
  stored.Password = "pw";
  save(stored);
  EXPECT_EQ(get(id).SshAlias, "app-1");

  struct Edit {
    const char* what;
    void (*apply)(Connection&);
  };
  // Each entry changes a single field, so a failure names the one whose change was missed.
  const Edit edits[] = {
      {"host", [](Connection& e) { e.Host = "10.0.0.5"; }},
      {"port", [](Connection& e) { e.Port = 2222; }},
      {"user", [](Connection& e) { e.Username = "root"; }},
  };
  for (const auto& e : edits) {
    // Every edit needs a fresh record with its alias still set. On a shared one the first edit
    // would drop the alias and the others would pass without testing anything.
    Connection again = c;
    again.ID = 0;
    const int64_t other = save(again);
    Connection edited = get(other);
    e.apply(edited);
    save(edited);
    EXPECT_EQ(get(other).SshAlias, "") << e.what;
  }
}

// A file from before positions existed: opening it adds the columns and numbers each group.
TEST_F(ConnectionsTest, UpgradeNumbersGroupsOfAnOldFile) {
  // The store has to be closed before its file is removed, since an open database file cannot be
  // deleted on Windows.
  db_.reset();
  fs::remove(dir_ / "Pellmor.db");
  {
    // A bare SQLite connection builds the old table without the store adding its newer columns.
    // The inner block closes it before the store opens the same file.
    auto c = sqlite::Connection::Open((dir_ / "Pellmor.db").string());
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->Exec("CREATE TABLE connections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                        " type TEXT NOT NULL DEFAULT 'ssh', host TEXT NOT NULL, port INTEGER NOT NULL DEFAULT 22,"
                        " username TEXT NOT NULL DEFAULT '', password TEXT NOT NULL DEFAULT '',"
                        " group_name TEXT NOT NULL DEFAULT '默认', remark TEXT NOT NULL DEFAULT '',"
                        " commands TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);"
                        "INSERT INTO connections(name, host, group_name, updated_at) VALUES"
                        " ('web', 'h', 'Ops', 'x'), ('Db', 'h', 'Ops', 'x'), ('cache', 'h', 'Ops', 'x'),"
                        " ('only', 'h', '默认', 'x');")
                    .has_value());
  }
  Open();
  // Names are ordered without regard to case. By plain byte order "Db" would come before "cache".
  EXPECT_EQ(positions("Ops"), "3:0 2:1 1:2 ");  // cache, Db, web
  EXPECT_EQ(positions("默认"), "4:0 ");
  // "web" was the first row and has id 1. What it reads for the added columns are their defaults.
  Connection web = get(1);
  EXPECT_EQ(web.RdpMode, "window");
  EXPECT_EQ(web.RdpWidth, 1600);
  EXPECT_TRUE(web.RdpClipboard);
  EXPECT_EQ(web.ExpireAt, "");
  auto groups = ListFeatureGroups(*db_, "remote");
  ASSERT_TRUE(groups.has_value());
  // The old file named its groups only in the connection rows; opening it had to enter them into
  // the group list.
  EXPECT_EQ(*groups, (std::vector<std::string>{"默认", "Ops"}));
}

}  // namespace
}  // namespace store
