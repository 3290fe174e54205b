// The key that keeps the cache files of two installations apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/cache_folder.h"
#include "unit/store/store_fixture.h"

namespace platform {
namespace {

TEST(CacheFolder, InstanceKeyFollowsTheCleanedFolder) {
  // The first 8 bytes of SHA-1("/opt/pellmor").
  std::string key = InstanceKeyFor("/opt/pellmor");
  EXPECT_EQ(key, "ef7d1236c8c1417c");
  EXPECT_EQ(InstanceKeyFor("/opt//pellmor/./bin/.."), key);
  EXPECT_NE(InstanceKeyFor("/opt/pellmor2"), key);
  EXPECT_NE(InstanceKeyFor("/opt/Pellmor"), key);
}

TEST(CacheFolder, SnapshotFolderIsTheOwnersOnly) {
  store::testing::ScratchDir scratch;
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  struct stat st {};
  std::string dir = SnapshotDir();
  EXPECT_EQ(dir, (scratch / "cache" / "Pellmor").string());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder left open by an earlier version is closed.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  (void)SnapshotDir();
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (old)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace platform
