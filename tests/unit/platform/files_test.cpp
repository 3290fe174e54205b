// Files read for the user and the private runtime folder, on real files, devices and FIFOs.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Kind = platform::ReadRefusal::Kind;

// Gives each test its own folder under the system's temporary one, named with a random number so
// that two runs at the same time do not meet. Whatever a test leaves there goes in TearDown.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("pellmor-files-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code form reports a failed removal through ec instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path Write(const char* name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is handed back. That lets the case table call Write in place.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(FilesTest, BoundedReaderTakesOnlyRegularFilesUpToTheLimit) {
  // Nobody opens the other end of this FIFO, so a plain blocking open would hang the test instead
  // of failing it.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    size_t limit;
    std::optional<Kind> refusal;  // nullopt: read whole
  };
  // The limit is inclusive: "exact" holds 10 bytes under a limit of 10 and is read whole, while
  // "over" holds 11 and is refused.
  const Case cases[] = {
      {Write("small", "abc").string(), 16, std::nullopt},
      {Write("empty", "").string(), 16, std::nullopt},
      {Write("exact", "0123456789").string(), 10, std::nullopt},
      {Write("over", "0123456789A").string(), 10, Kind::TooLarge},
      // Endless or blocking sources: refused before a byte is read.
      {"/dev/zero", 10, Kind::NotRegular},
      {fifo.string(), 10, Kind::NotRegular},
      // A regular file whose size reads as 0 but that holds more than the limit.
      {"/proc/self/maps", 10, Kind::TooLarge},
      {dir_.string(), 10, Kind::Folder},
      {(dir_ / "missing").string(), 10, Kind::Failed},
  };
  for (const Case& c : cases) {
    auto r = platform::ReadRegularFile(c.path, c.limit);
    if (!c.refusal) {
      // Fatal, because the comparison below dereferences r.
      ASSERT_TRUE(r) << c.path;
      std::ifstream in(c.path, std::ios::binary);
      EXPECT_EQ(*r, std::string(std::istreambuf_iterator<char>(in), {})) << c.path;
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, *c.refusal) << c.path;
  }
  auto missing = platform::ReadRegularFile((dir_ / "missing").string(), 10);
  // The detail text carries the action, the full path and the system's reason in Chinese.
  EXPECT_EQ(missing.error().detail, "无法打开 " + (dir_ / "missing").string() + "：文件或文件夹不存在");
}

TEST_F(FilesTest, BoundedReaderReadsLargeFilesWhole) {
  std::string big(300000, 'x');
  // One odd byte far from both ends shows whether a file longer than one read is joined at the
  // right offsets; its size as the limit tests the bound at this length too.
  big[123456] = 'y';
  auto r = platform::ReadRegularFile(Write("big", big).string(), big.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, big);
}

TEST_F(FilesTest, PrivateFolderIsCreatedOrAcceptedOnlyWhenOthersCannotReachIt) {
  const fs::path fresh = dir_ / "fresh";
  auto made = platform::PrivateFolder(fresh.string());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, fresh.string());
  struct stat st {};
  // lstat looks at the entry itself, so a link to a private folder could not pass for one.
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform::PrivateFolder(fresh.string())) << "an existing private folder is used again";

  // The mode is set in a second step because the umask cuts the mode given at creation: under 022,
  // 0777 would end as 0755.
  auto folder = [&](const char* name, mode_t mode) {
    fs::path p = dir_ / name;
    fs::create_directory(p);
    ::chmod(p.c_str(), mode);
    return p;
  };
  // Each folder breaks one rule: open to everyone, readable by the group, or 0700 but owned by
  // someone else.
  const fs::path open = folder("open", 0777), groupRead = folder("group", 0750), foreign = folder("foreign", 0700);
  // Ends the test for an ordinary user, who may not give a folder away.
  ASSERT_EQ(::chown(foreign.c_str(), getuid() + 1, getgid()), 0) << "handing a folder to another user needs root";
  const fs::path link = dir_ / "link";
  // The link leads to a folder accepted above, so only its being a link can cause the refusal.
  fs::create_directory_symlink(fresh, link);
  const fs::path file = Write("file", "");
  for (const fs::path& bad : {open, groupRead, foreign, link, file}) {
    auto r = platform::PrivateFolder(bad.string());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message,
              "运行时文件夹 " + bad.string() +
                  " 不安全：它须是当前用户所有、其他用户无权访问的文件夹（不能是链接）。请删除它后重新打开Pellmor。");
  }
  struct stat after {};
  ASSERT_EQ(::lstat(open.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0777u) << "a refused folder is left as it was";
}

TEST_F(FilesTest, SessionRuntimeFolderIsCheckedAsTheFallBackIs) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, since setenv may invalidate the pointer from getenv. The optional keeps "not set"
  // apart from "set to nothing".
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  const fs::path shared = dir_ / "shared", own = dir_ / "own";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  fs::create_directory(own);
  ::chmod(own.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  // A session folder that others can enter gives an error; no other folder is quietly taken in its
  // place.
  EXPECT_FALSE(platform::RuntimeDir());
  ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  auto r = platform::RuntimeDir();
  EXPECT_TRUE(r && *r == own.string());
  keep ? ::setenv("XDG_RUNTIME_DIR", keep->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

// A link planted where a predictable temporary name would be is never written through; the file
// is replaced whole and no temporary file stays behind, with two writers at once too.
TEST_F(FilesTest, AtomicWriteNeverFollowsALinkAndLeavesNoTemporaryFile) {
  const fs::path victim = Write("victim", "keep"), target = dir_ / "export.csv";
  // A writer that opened export.csv.tmp would follow this link and overwrite victim.
  fs::create_symlink(victim, target.string() + ".tmp");
  ASSERT_TRUE(platform::WriteFileAtomic(target.string(), "one", 0600));
  std::ifstream in(victim);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep");
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      // i is captured by value because the loop changes it while threads start. Four threads make
      // 200 replacements, each of one digit, so whichever comes last leaves exactly one byte.
      for (int n = 0; n < 50; ++n) EXPECT_TRUE(platform::WriteFileAtomic(target.string(), std::to_string(i), 0600));
    });
  // Joined before the folder is listed, or a write still under way could show its temporary file.
  for (auto& t : writers) t.join();
  std::ifstream out(target);
  std::string last((std::istreambuf_iterator<char>(out)), {});
  EXPECT_EQ(last.size(), 1u);
  int entries = 0;
  // Adds 1 for each entry that is neither victim nor target. The planted link makes 1; a forgotten
  // temporary file would make 2.
  for (auto& e : fs::directory_iterator(dir_)) entries += e.path() != victim && e.path() != target;
  EXPECT_EQ(entries, 1) << "only the planted link besides the two files";
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
