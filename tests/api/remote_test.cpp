// Remote hosts and their groups through the bridge of the running binary, as the page uses them.
#include "api/harness.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

// A complete record with all 23 fields that the page sends; the password is derived from the name
// ("pw-desk" for "desk"), so a mixed-up record would show. Port 0 asks for the default of the
// type.
json host(const std::string& name, const std::string& group, const std::string& type = "ssh") {
  return json{{"id", 0},
              {"name", name},
              {"type", type},
              {"host", "10.0.0.9"},
              {"port", 0},
              {"username", "root"},
              {"password", "pw-" + name},
              {"groupName", group},
              {"remark", ""},
              {"commands", "uptime"},
              {"expireAt", ""},
              {"rdpMode", "window"},
              {"rdpWidth", 1600},
              {"rdpHeight", 900},
              {"rdpColor", 32},
              {"rdpClipboard", true},
              {"rdpDrives", false},
              {"rdpPrinters", false},
              {"rdpSmartCards", false},
              {"rdpAudio", 0},
              {"rdpMic", false},
              {"sort", 0},
              {"updatedAt", ""}};
}

std::vector<std::string> namesOf(const json& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c["name"]);
  return out;
}

TEST(Remote, SaveListMoveDeleteThroughTheBridge) {
  Sandbox box;
  Process p(box);
  waitForStore(p);
  EXPECT_EQ(p.Ok("ListConnections"), json::array());

  // Values that saving has to tidy: the type " RDP " becomes "rdp", colour depth 24 becomes 32,
  // and the expiry date loses its time of day.
  json desk = host("desk", "Ops", " RDP ");
  desk["rdpColor"] = 24;
  desk["expireAt"] = "2024-02-29 23:00";
  int64_t d = p.Ok("SaveConnection", {desk});
  int64_t a = p.Ok("SaveConnection", {host("alpha", "Ops")});
  // "vnc" is not a known type; the record is stored as ssh and gets port 22.
  int64_t b = p.Ok("SaveConnection", {host("beta", "Ops", "vnc")});
  ASSERT_GT(d, 0);

  json list = p.Ok("ListConnections");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"desk", "alpha", "beta"}));
  const json& first = list[0];
  // As many fields as were sent: password is gone and hasPassword has taken its place.
  EXPECT_EQ(first.size(), 23u) << first.dump();
  EXPECT_EQ(first["type"], "rdp");
  EXPECT_EQ(first["port"], 3389);
  EXPECT_EQ(first["rdpColor"], 32);
  EXPECT_EQ(first["expireAt"], "2024-02-29");
  // The list leaves the passwords sealed; the record itself carries its password.
  EXPECT_FALSE(first.contains("password"));
  EXPECT_EQ(first["hasPassword"], true);
  EXPECT_EQ(p.Ok("GetConnection", {d})["password"], "pw-desk");
  EXPECT_EQ(p.Ok("GetConnection", {d})["rdpColor"], 32);
  EXPECT_EQ(p.Err("GetConnection", {12345}), "连接不存在");
  EXPECT_EQ(first["commands"], "uptime");
  // Places within a group count from 1; the 0 sent with a new record is replaced.
  EXPECT_EQ(first["sort"], 1);
  EXPECT_EQ(list[2]["type"], "ssh");
  EXPECT_EQ(list[2]["port"], 22);

  // Order is desk, alpha, beta: the first cannot go up and the last cannot go down. Each refusal
  // has its own text.
  EXPECT_EQ(p.Err("MoveConnection", {d, -1}), "已在最前，无法再上移");
  EXPECT_EQ(p.Err("MoveConnection", {b, 1}), "已在最后，无法再下移");
  EXPECT_EQ(p.Err("MoveConnection", {12345, 1}), "连接不存在");
  // A move swaps the record with the one at the target place. From desk, alpha, beta a step of 2
  // gives beta, alpha, desk; taking desk out and inserting it at the end would give alpha, beta,
  // desk.
  EXPECT_TRUE(p.Ok("MoveConnection", {d, 2}).is_null());
  EXPECT_EQ(namesOf(p.Ok("ListConnections")), (std::vector<std::string>{"beta", "alpha", "desk"}));
  EXPECT_TRUE(p.Ok("ReorderConnections", {"Ops", {a, b, d}}).is_null());
  EXPECT_EQ(namesOf(p.Ok("ListConnections")), (std::vector<std::string>{"alpha", "beta", "desk"}));

  // Editing only the name keeps the place; another group puts the record last there.
  json edited = p.Ok("ListConnections")[0];
  edited["name"] = "alpha2";
  // Saving with an existing id updates that record and returns the same id.
  EXPECT_EQ(p.Ok("SaveConnection", {edited}), a);
  EXPECT_EQ(namesOf(p.Ok("ListConnections")), (std::vector<std::string>{"alpha2", "beta", "desk"}));
  // Saved back from the list, without a password, the record keeps its own; an empty one clears it.
  EXPECT_EQ(p.Ok("GetConnection", {a})["password"], "pw-alpha");
  edited["password"] = "";
  EXPECT_EQ(p.Ok("SaveConnection", {edited}), a);
  EXPECT_EQ(p.Ok("GetConnection", {a})["password"], "");
  EXPECT_EQ(p.Ok("ListConnections")[0]["hasPassword"], false);
  // edited still has its password key from the step before, so this sets a new password on a
  // record that has none.
  edited["password"] = "pw-new";
  EXPECT_EQ(p.Ok("SaveConnection", {edited}), a);
  EXPECT_EQ(p.Ok("GetConnection", {a})["password"], "pw-new");
  // Without a password key saving has to look up the stored one; an id that does not exist is
  // refused and no new record is made.
  json gone = edited;
  gone.erase("password");
  gone["id"] = 12345;
  EXPECT_EQ(p.Err("SaveConnection", {gone}), "连接不存在");

  EXPECT_TRUE(p.Ok("DeleteConnection", {b}).is_null());
  // Deleting a record that is already gone is no error.
  EXPECT_TRUE(p.Ok("DeleteConnection", {b}).is_null());
  // Two records are left, alpha2 and desk. A step beyond the end is refused, not shortened to the
  // last place.
  EXPECT_EQ(p.Err("MoveConnection", {a, 5}), "已在最后，无法再下移");
  EXPECT_TRUE(p.Ok("DeleteConnection", {d}).is_null());
  // With a single record in the group the message says so, instead of calling it the last.
  EXPECT_EQ(p.Err("MoveConnection", {a, 1}), "当前分组内只有一条，无法调整顺序");

  // A group name with blanks around it is stored trimmed: moving and reordering find the record.
  int64_t x = p.Ok("SaveConnection", {host("x", " Dev ")});
  // The trailing tab counts as a blank too. In the list, y stands at index 1, behind x, so the
  // next check looks at this very record.
  int64_t y = p.Ok("SaveConnection", {host("y", "Dev\t")});
  EXPECT_EQ(p.Ok("ListConnections")[1]["groupName"], "Dev");
  EXPECT_TRUE(p.Ok("MoveConnection", {x, 1}).is_null());
  EXPECT_EQ(namesOf(p.Ok("ListConnections")), (std::vector<std::string>{"y", "x", "alpha2"}));
  // The group name passed in is trimmed as well, or it would match no stored record.
  EXPECT_TRUE(p.Ok("ReorderConnections", {" Dev ", {x, y}}).is_null());
  EXPECT_EQ(namesOf(p.Ok("ListConnections")), (std::vector<std::string>{"x", "y", "alpha2"}));
  EXPECT_TRUE(p.Ok("DeleteConnection", {x}).is_null());
  EXPECT_TRUE(p.Ok("DeleteConnection", {y}).is_null());

  // Bad arguments answer with a clear text and change nothing.
  EXPECT_EQ(p.Err("SaveConnection", {"desk"}), "SaveConnection: argument 1 must be object");
  // A fraction is refused, not rounded to a whole step.
  EXPECT_EQ(p.Err("MoveConnection", {a, 1.5}), "MoveConnection: argument 2 must be integer");
  // The text names the whole argument even when only an element in the list has the wrong type.
  EXPECT_EQ(p.Err("ReorderConnections", {"Ops", {"x"}}), "ReorderConnections: argument 2 must be array");
  EXPECT_EQ(p.Ok("ListConnections").size(), 1u);
  // The binary ends first, so that the test reads the finished database file.
  EXPECT_EQ(p.Quit(), 0);

  // The password is sealed in the file.
  auto c = store::sqlite::Connection::Open(box.Store().string());
  ASSERT_TRUE(c.has_value());
  // Only alpha2 is left, last saved with "pw-new", so the query needs no condition.
  auto stored = store::sqlite::QueryText(*c, "SELECT password FROM connections");
  // Two levels: the query has to succeed, and the value it found must be present.
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  // rfind from position 0 tests for a prefix; a password stored as plain text would not have it.
  EXPECT_EQ((*stored)->rfind("TG1:", 0), 0u) << **stored;
}

TEST(Remote, GroupMethodsAndTheirMessages) {
  Sandbox box;
  Process p(box);
  waitForStore(p);
  // The default group is listed even when no record exists.
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"remote"}), json::array({"默认"}));
  p.Ok("SaveConnection", {host("web", "Ops")});
  p.Ok("SaveConnection", {host("db", "Ops")});
  // "connections" names the same groups as "remote". Ops was never created on its own; its records
  // are enough to list it.
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"connections"}), json::array({"默认", "Ops"}));

  // Ops is the only custom group so far, and the default one does not count.
  EXPECT_EQ(p.Err("MoveFeatureGroup", {"remote", "Ops", 1}), "至少需要两个自定义分组才能调整顺序");
  EXPECT_TRUE(p.Ok("CreateFeatureGroup", {"remote", " Lab "}).is_null());
  // The first name was trimmed to "Lab", so this one already exists; it is accepted and the lists
  // below show Lab once.
  EXPECT_TRUE(p.Ok("CreateFeatureGroup", {"remote", "Lab"}).is_null());
  EXPECT_EQ(p.Err("MoveFeatureGroup", {"remote", "Ops", -1}), "已在最前，无法再前移");
  EXPECT_EQ(p.Err("MoveFeatureGroup", {"remote", "Lab", 1}), "已在最后，无法再后移");
  EXPECT_EQ(p.Err("MoveFeatureGroup", {"remote", "默认", 1}), "「默认」分组位置固定");
  EXPECT_EQ(p.Err("MoveFeatureGroup", {"remote", "Nope", 1}), "分组不存在");
  // The order was Ops, Lab behind the fixed default group; one step back swaps them.
  EXPECT_TRUE(p.Ok("MoveFeatureGroup", {"remote", "Ops", 1}).is_null());
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"remote"}), json::array({"默认", "Lab", "Ops"}));
  EXPECT_TRUE(p.Ok("ReorderFeatureGroups", {"remote", {"Ops", "Lab"}}).is_null());
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"remote"}), json::array({"默认", "Ops", "Lab"}));

  // The result is the number of records that changed group, here web and db. The renamed group
  // keeps its place in front of Lab.
  EXPECT_EQ(p.Ok("RenameGroup", {"remote", "Ops", "Prod"}), 2);
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"remote"}), json::array({"默认", "Prod", "Lab"}));
  EXPECT_EQ(p.Err("DeleteFeatureGroup", {"remote", "默认"}), "不能删除「默认」分组");
  // A blank group name stands for the default group and is protected like it.
  EXPECT_EQ(p.Err("DeleteFeatureGroup", {"remote", " "}), "不能删除「默认」分组");
  // Returns the number of records moved to the default group; the empty group Lab is untouched.
  EXPECT_EQ(p.Ok("DeleteFeatureGroup", {"remote", "Prod"}), 2);
  json list = p.Ok("ListConnections");
  ASSERT_EQ(list.size(), 2u) << "members are moved, never deleted";
  for (const auto& c : list) EXPECT_EQ(c["groupName"], "默认");
  EXPECT_EQ(p.Ok("ListFeatureGroups", {"remote"}), json::array({"默认", "Lab"}));

  EXPECT_EQ(p.Err("ListFeatureGroups", {"vnc"}), "未知分组类型: vnc");
  // The message repeats the type as it was given, including its capital letter.
  EXPECT_EQ(p.Err("CreateFeatureGroup", {"Vnc", "x"}), "未知分组类型: Vnc");
  // No note was saved in this test, so no note can change and the count is 0.
  EXPECT_EQ(p.Ok("ApplyNoteGroupColor", {"", "red"}), 0);
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest
