// The key that keeps the cache files of two installations apart.
#include <gtest/gtest.h>

#include "platform/cache_folder.h"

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

}  // namespace
}  // namespace platform
