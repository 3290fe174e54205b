// The lock methods before start-up opened the store: every data method waits for the store,
// and hiding without a shell only records the state.
#include <gtest/gtest.h>

#include "app/app.h"

namespace {

TEST(AppLock, WithoutStoreDataMethodsWaitAndUnlockFails) {
  app::App a({"pellmor"});
  EXPECT_EQ(a.requireUnlock().error().message, "数据库尚未就绪，请稍候");
  EXPECT_EQ(a.GetSettings().error().message, "数据库尚未就绪，请稍候");
  EXPECT_EQ(a.SaveSettings(store::Settings{}).error().message, "数据库尚未就绪，请稍候");
  EXPECT_EQ(a.Unlock("pw").error().message, "数据库未就绪");
  EXPECT_FALSE(a.NeedUnlock());
  a.Lock();
  a.LockAndMaybeTray();
  EXPECT_FALSE(a.IsHidden()) << "nothing locks or hides without a password";
}

TEST(AppLock, HideWithoutShellOnlyRecordsTheState) {
  app::App a({"pellmor"});
  a.HideToTray();
  EXPECT_TRUE(a.IsHidden());
}

}  // namespace
