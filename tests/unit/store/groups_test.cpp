/*
 * Checks the group functions against a real store file, for kinds such as notes, bookmarks and
 * passwords. Each test sets up rows through ensure() or plain SQL, calls a function, then compares
 * its result with what the tables hold. Group rows live in feature_groups, while records point to
 * a group only by the text in group_name, so deletes and renames have to be checked on both sides.
 * list() reads through the code under test; sorts() runs its own query to show the stored
 * positions.
 */
#include "store/groups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/sqlite.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A real store file in a fresh folder.
class GroupsTest : public testing::StoreTest {
 protected:
  // Tests on the commands kind compare whole lists and row counts, such as 4 rows after three new
  // groups, so groups left from the seeded commands would break them.
  void SetUp() override {
    StoreTest::SetUp();
    Open();
    // Start without the example commands seeded at the first open.
    DropSeededCommands();
  }
  // A failed call is reported here and then answered with an empty list, so the caller's
  // comparison fails too instead of reading a value that is not there.
  Names list(const std::string& kind) {
    auto names = ListFeatureGroups(*db_, kind);
    EXPECT_TRUE(names.has_value()) << names.error().message;
    return names ? *names : Names{};
  }
  // name:sort pairs of a kind, in list order.
  std::string sorts(const std::string& kind) {
    std::string out;
    auto c = db_->Acquire();
    // The CASE puts 默认 first whatever its number, so a result like "默认:1 X:0 " is in order. Equal
    // positions fall back to the name without regard to ASCII case.
    auto st = c->Prepare(
        "SELECT name, sort FROM feature_groups WHERE kind = ? "
        "ORDER BY CASE WHEN name = '默认' THEN 0 ELSE 1 END, sort, name COLLATE NOCASE");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(st.has_value());
    st->BindAll(kind);
    while (st->Step().value_or(false)) out += st->Text(0) + ":" + std::to_string(st->Int(1)) + " ";
    return out;
  }
  // A failing ASSERT leaves only this helper; the calling test goes on with the groups made so
  // far.
  void ensure(const std::string& kind, const Names& names) {
    for (const auto& n : names) ASSERT_TRUE(EnsureFeatureGroup(*db_, kind, n).has_value()) << n;
  }
};

TEST_F(GroupsTest, KindTextsAndUnknownKinds) {
  // Surrounding spaces and letter case do not count, and several texts lead to one stored kind:
  // "Favorites" becomes commands, "images" becomes gallery.
  const std::pair<std::string, std::string> accepted[] = {
      {"remote", "remote"},       {"connections", "remote"},  {" Remote ", "remote"},    {"database", "database"},
      {"DATABASES", "database"},  {"commands", "commands"},   {"Favorites", "commands"}, {"notes", "notes"},
      {"bookmarks", "bookmarks"}, {"passwords", "passwords"}, {"gallery", "gallery"},    {"images", "gallery"},
  };
  for (const auto& [text, kind] : accepted) {
    auto k = normalizeFeatureKind(text);
    ASSERT_TRUE(k.has_value()) << text;
    EXPECT_EQ(*k, kind) << text;
  }
  // The error repeats the text as received.
  for (std::string bad : {"vnc", "", " web_passwords ", "notes; DROP TABLE notes"}) {
    // A table name such as web_passwords is no kind. Its spaces must show up in the message, so
    // the message has to be built from the text before trimming.
    auto k = normalizeFeatureKind(bad);
    ASSERT_FALSE(k.has_value()) << bad;
    EXPECT_EQ(k.error().message, "未知分组类型: " + bad);
  }
  // error() is read without asking has_value() first, so each of these calls has to fail on the
  // kind, before it looks at the group name.
  for (auto err :
       {ListFeatureGroups(*db_, "vnc").error().message, DeleteFeatureGroup(*db_, "vnc", "A").error().message,
        RenameGroup(*db_, "vnc", "A", "B").error().message, MoveFeatureGroup(*db_, "vnc", "A", 1).error().message,
        ReorderFeatureGroups(*db_, "vnc", {"A"}).error().message, EnsureFeatureGroup(*db_, "vnc", "A").error().message,
        CreateFeatureGroup(*db_, "vnc", "A").error().message})
    EXPECT_EQ(err, "未知分组类型: vnc");
}

TEST_F(GroupsTest, FreshStoreListsDefaultOnlyAndNewGroupsGoLast) {
  for (const char* kind : {"remote", "database", "commands", "notes", "bookmarks", "passwords", "gallery"})
    EXPECT_EQ(list(kind), Names{"默认"}) << kind;
  // Even a kind without any row answers the default group.
  Exec("DELETE FROM feature_groups WHERE kind = 'notes'");
  EXPECT_EQ(list("notes"), Names{"默认"});

  // Five names give three new rows: the blank one means 默认, which is there already, and " Ops " is
  // trimmed to the existing Ops. The alias favorites stores them under commands. beta stays ahead
  // of Alpha because position decides, not the alphabet.
  ensure("favorites", {"Ops", "  ", "beta", "Alpha", " Ops "});
  EXPECT_EQ(list("commands"), (Names{"默认", "Ops", "beta", "Alpha"}));
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'commands'"), 4);
  // Names are compared byte for byte.
  ensure("commands", {"ops"});
  EXPECT_EQ(list("commands"), (Names{"默认", "Ops", "beta", "Alpha", "ops"}));
}

TEST_F(GroupsTest, CreateIsIdempotent) {
  ASSERT_TRUE(CreateFeatureGroup(*db_, "bookmarks", " News ").has_value());
  ASSERT_TRUE(CreateFeatureGroup(*db_, "bookmarks", "Tools").has_value());
  // The snapshot includes positions, so a repeated create that pushed News to the end would be
  // noticed even if it added no row.
  std::string before = sorts("bookmarks");
  ASSERT_TRUE(CreateFeatureGroup(*db_, "bookmarks", "News").has_value());
  ASSERT_TRUE(CreateFeatureGroup(*db_, "bookmarks", "").has_value());
  EXPECT_EQ(sorts("bookmarks"), before);
  EXPECT_EQ(list("bookmarks"), (Names{"默认", "News", "Tools"}));
}

TEST_F(GroupsTest, SeedingPicksUpGroupsOfStoredRecords) {
  // Plain SQL adds records without group rows; the second Open() has to make them. Two records in
  // Ops give one group, and the blank group name gives none.
  Exec(
      "INSERT INTO favorites(name, group_name, updated_at) VALUES('a', 'Ops', 'x'), ('b', '  ', 'x'),"
      " ('c', 'Ops', 'x')");
  Exec("INSERT INTO gallery_images(name, group_name, updated_at) VALUES('p', 'Pics', 'x')");
  Open();
  EXPECT_EQ(list("commands"), (Names{"默认", "Ops"}));
  EXPECT_EQ(list("gallery"), (Names{"默认", "Pics"}));
  EXPECT_EQ(list("notes"), Names{"默认"});
}

TEST_F(GroupsTest, DeleteMovesMembersToDefaultAndNeverDeletesThem) {
  ensure("bookmarks", {"Read"});
  // The old fixed updated_at works as a marker: a moved record must get a new one, and d in Other
  // must keep its own. Other has no group row, so the list afterwards shows 默认 alone.
  Exec(
      "INSERT INTO bookmarks(title, group_name, updated_at) VALUES('a', 'Read', '2000-01-01 00:00:00'),"
      " ('b', 'Read', '2000-01-01 00:00:00'), ('c', 'Read', '2000-01-01 00:00:00'),"
      " ('d', 'Other', '2000-01-01 00:00:00')");
  auto moved = DeleteFeatureGroup(*db_, "bookmarks", " Read ");
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_EQ(*moved, 3);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM bookmarks"), 4);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM bookmarks WHERE group_name = '默认' AND updated_at <> '2000-01-01 00:00:00'"), 3);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM bookmarks WHERE group_name = 'Other' AND updated_at = '2000-01-01 00:00:00'"), 1);
  EXPECT_EQ(list("bookmarks"), Names{"默认"});

  // A group without members goes with 0; a group that does not exist is no error.
  ensure("bookmarks", {"Empty"});
  // value_or(-1) keeps a failure apart from a success that moved 0 records.
  EXPECT_EQ(DeleteFeatureGroup(*db_, "bookmarks", "Empty").value_or(-1), 0);
  EXPECT_EQ(DeleteFeatureGroup(*db_, "bookmarks", "Nowhere").value_or(-1), 0);

  // Blank names stand for 默认, so they are refused with the same message; the count after the loop
  // shows that its row survived.
  for (const char* name : {"默认", "", "   "}) {
    auto r = DeleteFeatureGroup(*db_, "bookmarks", name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().message, "不能删除「默认」分组");
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'bookmarks' AND name = '默认'"), 1);
}

// The default row missing (renamed away earlier) is made again before members move into it.
TEST_F(GroupsTest, DeleteRecreatesMissingDefault) {
  ensure("notes", {"A"});
  // The record keeps naming A when the 默认 row is removed, so the delete has one member to move and
  // returns 1.
  Exec("INSERT INTO notes(name, group_name, updated_at) VALUES('n', 'A', 'x')");
  Exec("DELETE FROM feature_groups WHERE kind = 'notes' AND name = '默认'");
  EXPECT_EQ(DeleteFeatureGroup(*db_, "notes", "A").value_or(-1), 1);
  EXPECT_EQ(list("notes"), Names{"默认"});
}

TEST_F(GroupsTest, RenameMovesMembersAndMergesIntoExistingGroup) {
  ensure("passwords", {"A", "B", "C"});
  Exec(
      "INSERT INTO web_passwords(title, group_name, updated_at) VALUES('1', 'A', 'x'), ('2', 'A', 'x'),"
      " ('3', 'B', 'x')");
  // A into the existing B: one row for B, A's members in B.
  EXPECT_EQ(RenameGroup(*db_, "passwords", "A", " B ").value_or(-1), 2);
  // Records 1 and 2 came over from A and 3 was in B before. The rename returned 2 because it
  // counts the records moved, not the size of the merged group.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM web_passwords WHERE group_name = 'B'"), 3);
  EXPECT_EQ(list("passwords"), (Names{"默认", "B", "C"}));

  // A plain rename keeps the group's place.
  EXPECT_EQ(RenameGroup(*db_, "passwords", "B", "Bee").value_or(-1), 3);
  EXPECT_EQ(list("passwords"), (Names{"默认", "Bee", "C"}));

  // Same name (after trimming): nothing happens.
  EXPECT_EQ(RenameGroup(*db_, "passwords", "C", " C ").value_or(-1), 0);
  // An empty old name means 默认, so this too is a rename to the same name.
  EXPECT_EQ(RenameGroup(*db_, "passwords", "", "默认").value_or(-1), 0);

  // The default group can be renamed; its members follow.
  Exec("INSERT INTO web_passwords(title, group_name, updated_at) VALUES('4', '默认', 'x')");
  // Only record 4 is in 默认 by now, hence 1. The group row is renamed as well, which leaves the
  // kind without a 默认 row until ensure() makes one from the blank name.
  EXPECT_EQ(RenameGroup(*db_, "passwords", "", "Home").value_or(-1), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM web_passwords WHERE group_name = 'Home'"), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM feature_groups WHERE kind = 'passwords' AND name = '默认'"), 0);
  ensure("passwords", {""});
  EXPECT_EQ(list("passwords").front(), "默认");
}

TEST_F(GroupsTest, MoveMessagesAndResults) {
  struct Case {
    Names groups;  // custom groups, created in this order
    std::string name;
    int delta;
    std::string error;  // empty: success
    Names after;
  };
  // The delta is counted among the custom groups only. A by 2 in A, B, C swaps the first and third
  // and leaves B in place. A target outside the list is refused, not cut to the edge: C by -5
  // fails. With A alone the message is about needing two groups, so that check comes before the
  // one for the edges.
  const Case cases[] = {
      {{"A", "B"}, "A", -1, "已在最前，无法再前移", {}},
      {{"A", "B"}, "A", 1, "", {"默认", "B", "A"}},
      {{"A", "B"}, "B", -1, "", {"默认", "B", "A"}},
      {{"A", "B"}, "B", 1, "已在最后，无法再后移", {}},
      {{"A", "B", "C"}, "A", 2, "", {"默认", "C", "B", "A"}},  // an exchange, not a shift
      {{"A", "B", "C"}, "C", -5, "已在最前，无法再前移", {}},
      {{"A", "B"}, "A", 0, "", {"默认", "A", "B"}},
      {{"A", "B"}, "默认", 1, "「默认」分组位置固定", {}},
      {{"A", "B"}, " ", 1, "「默认」分组位置固定", {}},
      {{"A", "B"}, "Z", 1, "分组不存在", {}},
      {{"A"}, "A", 1, "至少需要两个自定义分组才能调整顺序", {}},
      {{"A"}, "A", -1, "至少需要两个自定义分组才能调整顺序", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " by " + std::to_string(c.delta));
    // Each case starts from an empty kind; 默认 is made again first, then the custom groups in the
    // order given.
    Exec("DELETE FROM feature_groups WHERE kind = 'database'");
    ensure("database", {"默认"});
    ensure("database", c.groups);
    auto r = MoveFeatureGroup(*db_, "databases", c.name, c.delta);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(list("database"), c.after);
  }
  // After a move the positions are 0..n-1, whatever they were.
  Exec("DELETE FROM feature_groups WHERE kind = 'database'");
  // C by -1 changes places with B, giving A, C, B behind 默认, and all four rows are then numbered 0
  // to 3.
  ensure("database", {"默认", "A", "B", "C"});
  ASSERT_TRUE(MoveFeatureGroup(*db_, "database", "C", -1).has_value());
  EXPECT_EQ(sorts("database"), "默认:0 A:1 C:2 B:3 ");
}

TEST_F(GroupsTest, ReorderPutsDefaultFirstAndAddsNewNames) {
  ensure("gallery", {"A", "B", "C", "Keep"});
  // 42 lies outside any number the reorder would hand out, so a renumbered Keep would show.
  Exec("UPDATE feature_groups SET sort = 42 WHERE kind = 'gallery' AND name = 'Keep'");
  // Taken in turn: 默认 gets 0, C 1, " A " is trimmed and gets 2, the blank name and the second C
  // are passed over, New is created at 3 and B gets 4.
  ASSERT_TRUE(ReorderFeatureGroups(*db_, "images", {"C", " A ", "", "C", "New", "B"}).has_value());
  // Groups left out keep their position.
  EXPECT_EQ(sorts("gallery"), "默认:0 C:1 A:2 New:3 B:4 Keep:42 ");
}

TEST_F(GroupsTest, OpeningRepairsRepeatedPositionsAndAddsSortColumn) {
  // An older file: the groups table without positions.
  db_.reset();
  fs::remove(dir_ / "Pellmor.db");
  {
    // The inner block closes this connection before Open() works on the same file.
    auto c = sqlite::Connection::Open((dir_ / "Pellmor.db").string());
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->Exec("CREATE TABLE feature_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,"
                        " name TEXT NOT NULL, UNIQUE(kind, name));"
                        "INSERT INTO feature_groups(kind, name) VALUES('notes', 'b'), ('notes', 'A'),"
                        " ('notes', '默认'), ('remote', 'X');")
                    .has_value());
  }
  Open();
  // The three notes rows had no positions of their own to tell them apart, so they were numbered
  // by list order: 默认 first, then A and b by name.
  EXPECT_EQ(sorts("notes"), "默认:0 A:1 b:2 ");
  // The remote kind had one row at 0; seeding appended 默认 at 1, so nothing repeated.
  EXPECT_EQ(sorts("remote"), "默认:1 X:0 ");

  // Distinct positions are left alone; repeated ones are renumbered in list order.
  Exec("UPDATE feature_groups SET sort = 7 WHERE kind = 'notes' AND name <> '默认'");
  // In notes, A and b now share 7 and get 1 and 2 again. In remote, 1 and 9 differ, so the gap
  // stays.
  Exec("UPDATE feature_groups SET sort = 9 WHERE kind = 'remote' AND name = 'X'");
  Open();
  EXPECT_EQ(sorts("notes"), "默认:0 A:1 b:2 ");
  EXPECT_EQ(sorts("remote"), "默认:1 X:9 ");
}

TEST_F(GroupsTest, ApplyNoteGroupColor) {
  // Record d has a space before 默认. Stored group names are matched exactly, so it must not be
  // coloured along with a and b.
  Exec(
      "INSERT INTO notes(name, group_name, color, updated_at) VALUES('a', '默认', 'gray', 'x'),"
      " ('b', '默认', 'blue', 'x'), ('c', 'Work', 'gray', 'x'), ('d', ' 默认', 'gray', 'x')");
  // The empty group means 默认, and the colour is trimmed and put in lower case before it is stored.
  EXPECT_EQ(ApplyNoteGroupColor(*db_, "", " RED ").value_or(-1), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM notes WHERE color = 'red' AND updated_at <> 'x'"), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM notes WHERE name IN ('c', 'd') AND color = 'gray'"), 2);
  // A colour that is not known falls back to gray. Note c was gray already but still counts as 1
  // and gets a new updated_at, so the result is the number of notes matched, not of colours
  // changed.
  EXPECT_EQ(ApplyNoteGroupColor(*db_, "Work", "magenta").value_or(-1), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM notes WHERE name = 'c' AND color = 'gray' AND updated_at <> 'x'"), 1);
  EXPECT_EQ(ApplyNoteGroupColor(*db_, "Nobody", "teal").value_or(-1), 0);
}

}  // namespace
}  // namespace store
