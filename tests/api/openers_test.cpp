// The desktop's opener is waited for: a failure it reports at once reaches the page in Chinese
// (never as silence or "已打开"), and one that keeps running has handed over. The opener is a
// script of the test on PATH.
#include "api/fake_programs.h"
#include "api/harness.h"

namespace apitest {
namespace {

// The binary with only the stand-in opener's folder before the usual PATH.
std::vector<std::pair<std::string, std::string>> withOpener(const fs::path& bin) {
  const char* path = std::getenv("PATH");
  return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

TEST(Openers, AFailingOpenerIsReportedAndOneThatRunsOnIsNot) {
  Sandbox box;
  const fs::path bin = box.Dir() / "bin";
  // What xdg-open does on a system without a handler for the address.
  writeScript(bin / "xdg-open", "echo 'xdg-open: no method available for opening '\"$1\" >&2\nexit 3\n");
  Process p(box, {}, "", withOpener(bin));
  const int64_t id = p.Ok("SaveBookmark", {{{"id", 0}, {"title", "站点"}, {"url", "https://example.com/"}}});
  const std::string noHandler =
      "系统中没有能打开它的程序，请安装文件管理器或浏览器，或用 xdg-mime 设置默认程序（xdg-open 状态 3）";
  EXPECT_EQ(p.Err("OpenBookmark", {id}), "无法打开 https://example.com/：" + noHandler);
  EXPECT_EQ(p.Err("OpenExternalURL", {"example.org"}), "无法打开 https://example.org：" + noHandler);
  const std::string tool = p.Err("RunSystemTool", {"explorer"});
  EXPECT_EQ(tool.rfind("启动失败: ", 0), 0u) << tool;
  EXPECT_NE(tool.find(noHandler), std::string::npos) << tool;

  // Any other status is named by its number.
  writeScript(bin / "xdg-open", "exit 9\n");
  EXPECT_EQ(p.Err("OpenBookmark", {id}), "无法打开 https://example.com/：xdg-open 异常退出（状态 9）");

  // An opener still running when the watch ends has handed over (a browser kept in front).
  const fs::path ran = box.Dir() / "ran";
  writeScript(bin / "xdg-open", "echo \"$1\" > '" + ran.string() + "'\nexec sleep 5\n");
  EXPECT_TRUE(p.Ok("OpenBookmark", {id}).is_null());
  EXPECT_EQ(slurp(ran), "https://example.com/\n");
  json launched = p.Ok("RunSystemTool", {"explorer"});
  EXPECT_EQ(launched["mode"], "launched");
  EXPECT_EQ(launched["message"], "已打开: 资源管理器");
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest
