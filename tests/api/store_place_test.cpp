// Where a copy of the program keeps its store, and what it answers before it has one.
#include <sys/stat.h>

#include "api/harness.h"

namespace apitest {
namespace {

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Gives the sandbox's folder back to its owner however the test ends, so it can be removed.
struct ReadOnlyFolder {
  explicit ReadOnlyFolder(fs::path dir) : dir_(std::move(dir)) {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  ~ReadOnlyFolder() { fs::permissions(dir_, fs::perms::owner_all); }
  fs::path dir_;
};

TEST(StorePlace, BesideAWritableCopyElseInTheDataFolder) {
  {
    Sandbox box;
    Process p(box);
    EXPECT_EQ(p.Ok("GetDbPath"), fs::canonical(box.Store()).string());
    EXPECT_FALSE(fs::exists(box.DataHome() / "Pellmor")) << "a portable copy leaves the data folder alone";
    EXPECT_EQ(p.Quit(), 0);
  }
  Sandbox box;
  ReadOnlyFolder readOnly(box.Dir());
  fs::path store = box.DataHome() / "Pellmor" / "Pellmor.db";
  {
    Process p(box);
    EXPECT_EQ(p.Ok("GetDbPath"), store.string());
    EXPECT_TRUE(p.Ok("PingDB").is_null());
    EXPECT_EQ(ModeOf(store), 0600u);
    EXPECT_EQ(ModeOf(store.parent_path()), 0700u);
    EXPECT_EQ(p.Quit(), 0);
  }
  EXPECT_FALSE(fs::exists(box.Store()));
  // The next start finds the same store.
  Process again(box);
  EXPECT_EQ(again.Ok("GetDbPath"), store.string());
}

TEST(StorePlace, VersionSwitchAnswersWithoutStartingUp) {
  Sandbox box;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    detail::EnterSandbox(box);
    std::vector<std::string> args{"--VERSION"};
    detail::ExecBinary(box, args);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, std::string("Pellmor ") + buildVersion + "\n");
  EXPECT_FALSE(fs::exists(box.Store()));
  EXPECT_FALSE(fs::exists(box.CacheDir())) << "no log, no instance guard";
}

}  // namespace
}  // namespace apitest
