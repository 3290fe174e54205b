/*
 * Checks the Chinese messages shown when a program or file cannot be opened. The first test feeds
 * program names and error numbers straight to the text builders; the second causes real failures
 * through StartDetached and RunForOutput and expects the same wording in their errors.
 */
#include "platform/os_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {
namespace {

TEST(OsText, MissingProgramsNameTheirDebianPackage) {
  EXPECT_EQ(MissingProgramText("xfreerdp"), "未找到程序 xfreerdp（请安装软件包 freerdp2-x11）");
  EXPECT_EQ(MissingProgramText("/usr/bin/xdg-open"), "未找到程序 /usr/bin/xdg-open（请安装软件包 xdg-utils）");
  EXPECT_EQ(MissingProgramText("no-such-tool"), "未找到程序 no-such-tool");
  // ENOENT is answered with the missing-program text, package hint included; EACCES names the
  // reason instead.
  EXPECT_EQ(StartErrorText("xfreerdp", ENOENT), MissingProgramText("xfreerdp"));
  EXPECT_EQ(StartErrorText("/opt/x", EACCES), "无法启动 /opt/x：没有权限");
  EXPECT_EQ(PathError("无法打开", "/home/me/.ssh/config", ENOENT), "无法打开 /home/me/.ssh/config：文件或文件夹不存在");
}

TEST(OsText, StartingAMissingProgramSaysSoInChinese) {
  auto started = StartDetached("pellmor-no-such-program", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "未找到程序 pellmor-no-such-program");
  auto ran = RunForOutput("pellmor-no-such-program", {}, std::chrono::seconds(5), "");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "未找到程序 pellmor-no-such-program");
  // sh does start, so this error comes from its exit status.
  ran = RunForOutput("sh", {"-c", "exit 3"}, std::chrono::seconds(5), "");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "程序 sh 以退出码 3 结束");
}

}  // namespace
}  // namespace platform
