// The launcher snapshot file and the window-bounds file: exact bytes, rewrites that are skipped,
// and readers that keep the last good snapshot when the file goes bad.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "launcher/snapshot.h"
#include "unit/store/store_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using store::testing::ReadFile;
using store::testing::ScratchDir;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Snapshot Sample() {
  Snapshot s;
  s.Rev = 7;
  s.Groups = {{1, "默认", 0}, {4, "A<b>&c", 1}};
  s.Items = {{9, 4, "t\"<x>", "tools/a.sh", "-v & -q", "", "data:image/png;base64,AAA=", 2}};
  s.Prefs = {48, 0, "row", "blue", 90, true, false, std::nullopt, 7};
  return s;
}

TEST(Snapshot, EncodesCompactInKeyOrderWithHtmlEscapes) {
  const std::string golden =
      R"({"rev":7,"groups":[{"id":1,"name":"默认","sort":0},{"id":4,"name":"A\u003cb\u003e\u0026c","sort":1}],)"
      R"("items":[{"id":9,"groupId":4,"title":"t\"\u003cx\u003e","path":"tools/a.sh","args":"-v \u0026 -q",)"
      R"("workDir":"","iconCache":"data:image/png;base64,AAA=","sort":2}],)"
      R"("prefs":{"iconSize":48,"columns":0,"layoutMode":"row","skin":"blue","opacity":90,"topMost":true,)"
      R"("edgeHide":false,"syncRev":7}})";
  Snapshot s = Sample();
  EXPECT_EQ(EncodeSnapshot(s), golden);

  // roundCorner is written only when present, after edgeHide.
  s.Prefs.RoundCorner = false;
  EXPECT_NE(EncodeSnapshot(s).find(R"("edgeHide":false,"roundCorner":false,"syncRev":7})"), std::string::npos);

  // Nothing to list is still an array.
  EXPECT_EQ(EncodeSnapshot(Snapshot{}),
            R"({"rev":0,"groups":[],"items":[],"prefs":{"iconSize":0,"columns":0,"layoutMode":"","skin":"",)"
            R"("opacity":0,"topMost":false,"edgeHide":false,"syncRev":0}})");
}

// Long strings are looked through eight bytes at a time: every escape must still be found at
// every place in the word.
TEST(Snapshot, EscapesAnywhereInALongString) {
  const std::pair<std::string, std::string> cases[] = {
      {"<", "\\u003c"}, {">", "\\u003e"},    {"&", "\\u0026"},    {"\"", "\\\""},           {"\\", "\\\\"},
      {"\n", "\\n"},    {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"},
      {"\x7f", "\x7f"},
  };
  const std::string plain(23, 'A');
  for (const auto& [raw, escaped] : cases) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      Snapshot s;
      s.Items = {{1, 1, plain.substr(0, at) + raw + plain.substr(at), "", "", "", "", 0}};
      std::string want = "\"title\":\"" + plain.substr(0, at) + escaped + plain.substr(at) + "\"";
      EXPECT_NE(EncodeSnapshot(s).find(want), std::string::npos) << "byte " << int(raw[0]) << " at " << at;
    }
  }
}

TEST(Snapshot, DecodesWhatItWritesAndToleratesStrangers) {
  Snapshot s = Sample();
  s.Prefs.RoundCorner = false;
  auto back = DecodeSnapshot(EncodeSnapshot(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(EncodeSnapshot(*back), EncodeSnapshot(s));

  // Unknown keys are ignored, missing and mistyped ones read as zero values; roundCorner stays absent.
  auto loose = DecodeSnapshot(R"({"rev":"x","extra":[1],"items":[{"id":3,"title":5}],"prefs":{"iconSize":12}})");
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(loose->Rev, 0);
  ASSERT_EQ(loose->Items.size(), 1u);
  EXPECT_EQ(loose->Items[0].ID, 3);
  EXPECT_EQ(loose->Items[0].Title, "");
  EXPECT_EQ(loose->Prefs.IconSize, 12);
  EXPECT_FALSE(loose->Prefs.RoundCorner.has_value());

  for (const char* bad : {"", "[]", "{\"rev\":1", "null", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]"})
    EXPECT_FALSE(DecodeSnapshot(bad).has_value()) << bad;
}

TEST(Snapshot, UnchangedRewriteLeavesTheFileAlone) {
  ScratchDir dir;
  SnapshotFile file((dir / "launcher-k.json").string(), "");
  ASSERT_TRUE(file.Write(Sample()).has_value());
  ino_t first = Inode(file.Path());
  ASSERT_NE(first, 0u);

  // A rename would give the path a new inode.
  ASSERT_TRUE(file.Write(Sample()).has_value());
  EXPECT_EQ(Inode(file.Path()), first);

  Snapshot changed = Sample();
  changed.Rev = 8;
  ASSERT_TRUE(file.Write(changed).has_value());
  EXPECT_NE(Inode(file.Path()), first);
  EXPECT_EQ(ReadFile(file.Path()), EncodeSnapshot(changed));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Every item's path and arguments: for its owner only.
  EXPECT_EQ(Mode(file.Path()), 0600u);
}

// Another writer's file of the same size is no reason to skip a rewrite: it is compared by its bytes.
TEST(Snapshot, RewritesAFileAnotherWriterReplaced) {
  ScratchDir dir;
  const std::string path = (dir / "launcher-k.json").string();
  SnapshotFile mine(path, ""), theirs(path, "");
  Snapshot other = Sample();
  other.Rev = 8;
  ASSERT_EQ(EncodeSnapshot(other).size(), EncodeSnapshot(Sample()).size());

  ASSERT_TRUE(mine.Write(Sample()).has_value());
  ASSERT_TRUE(theirs.Write(other).has_value());
  ASSERT_TRUE(mine.Write(Sample()).has_value());
  EXPECT_EQ(ReadFile(path), EncodeSnapshot(Sample()));

  // And a file that holds these bytes already, written by someone else, is left as it is.
  ino_t before = Inode(path);
  SnapshotFile fresh(path, "");
  ASSERT_TRUE(fresh.Write(Sample()).has_value());
  EXPECT_EQ(Inode(path), before);
  ASSERT_TRUE(fresh.Write(other).has_value());
  EXPECT_EQ(ReadFile(path), EncodeSnapshot(other));
}

TEST(Snapshot, BadFileAfterAGoodOneYieldsTheGoodOne) {
  ScratchDir dir;
  const std::string path = (dir / "launcher-k.json").string();
  const std::string good = EncodeSnapshot(Sample());
  WriteText(path, good);

  SnapshotFile seen(path, "");
  ASSERT_TRUE(seen.Read().has_value());

  WriteText(path, good.substr(0, good.size() / 2));
  auto kept = seen.Read();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(EncodeSnapshot(*kept), good);
  fs::remove(path);
  ASSERT_TRUE(seen.Read().has_value());

  // A reader that never saw a good file has nothing to fall back on.
  WriteText(path, good.substr(0, good.size() / 2));
  SnapshotFile fresh(path, "");
  EXPECT_FALSE(fresh.Read().has_value());
}

TEST(Snapshot, LegacyFileIsReadUntilTheFirstWrite) {
  ScratchDir dir;
  const fs::path legacy = dir / "Pellmor.launcher.json";
  WriteText(legacy, EncodeSnapshot(Sample()));
  WriteText(legacy.string() + ".tmp", "{");
  SnapshotFile file((dir / "launcher-k.json").string(), legacy.string());

  auto read = file.Read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Rev, 7);

  ASSERT_TRUE(file.Write(Snapshot{}).has_value());
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_FALSE(fs::exists(legacy.string() + ".tmp"));
}

TEST(Snapshot, WindowBoundsFile) {
  ScratchDir dir;
  const std::string path = (dir / "sub" / "bounds-k.json").string();
  ASSERT_TRUE(WriteWindowBoundsTo(path, {-10, 20, 100, 500}).has_value());
  EXPECT_EQ(ReadFile(path), R"({"x":-10,"y":20,"w":280,"h":500})");
  auto b = ReadWindowBoundsFrom(path);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->X, -10);
  EXPECT_EQ(b->W, 280);

  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(dir / "sub"), 0700u);

  ino_t first = Inode(path);
  ASSERT_TRUE(WriteWindowBoundsTo(path, {-10, 20, 280, 500}).has_value());
  EXPECT_EQ(Inode(path), first);

  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"x":1,"y":2,"w":280,"h":240})", true},
      {R"({"x":1,"y":2,"w":200,"h":400})", false},
      {R"({"x":1,"y":2,"w":300,"h":239})", false},
      {R"({"x":1,"y":2})", false},
      {"[1,2,300,300]", false},
      {"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWindowBounds(c.text).has_value(), c.valid) << c.text;
  EXPECT_FALSE(ReadWindowBoundsFrom((dir / "missing.json").string()).has_value());
}

}  // namespace
}  // namespace launcher
