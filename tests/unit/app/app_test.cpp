// The application object's pure rules: switches, window options, asset rewrite, labels, links.
#include <gtest/gtest.h>

#include "app/app.h"
#include "build_version.h"

namespace {

TEST(App, SwitchesAreCaseInsensitiveAndExact) {
  EXPECT_TRUE(app::HasSwitch({"pellmor", "--LAUNCHER"}, "--launcher"));
  EXPECT_TRUE(app::HasSwitch({"pellmor", "x", "--Launcher"}, "--launcher"));
  EXPECT_FALSE(app::HasSwitch({"pellmor", "--launcher=1"}, "--launcher"));
  EXPECT_FALSE(app::HasSwitch({"--launcher"}, "--launcher")) << "the program name is not an argument";
}

TEST(App, WindowOptionsPerRole) {
  app::App mainApp({"pellmor"});
  auto m = mainApp.WindowOptions();
  EXPECT_EQ(m.title, "Pellmor");
  EXPECT_EQ(m.width, 1180);
  EXPECT_EQ(m.minHeight, 600);
  EXPECT_FALSE(m.frameless);
  app::App launcher({"pellmor", "--launcher"});
  auto l = launcher.WindowOptions();
  EXPECT_EQ(l.title, "Pellmor · 启动器");
  EXPECT_EQ(l.width, 380);
  EXPECT_EQ(l.height, 520);
  EXPECT_TRUE(l.frameless && l.transparentWebview && l.translucentWindow && l.noWindowIcon);
  EXPECT_EQ(launcher.AppMode(), "launcher");
  EXPECT_EQ(mainApp.AppMode(), "main");
}

TEST(App, LauncherModeRewritesOnlyTheRoot) {
  app::App launcher({"pellmor", "--launcher"});
  app::App mainApp({"pellmor"});
  for (const char* p : {"/", "", "/index.html", "/INDEX.HTML"})
    EXPECT_EQ(launcher.RewriteAssetPath(p), "/launcher.html") << p;
  EXPECT_EQ(launcher.RewriteAssetPath("/assets/index.js"), "/assets/index.js");
  EXPECT_EQ(mainApp.RewriteAssetPath("/"), "/");
}

TEST(App, SizeLabels) {
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "0 B"},
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.00 MB"},
      {1073741824, "1.00 GB"},
      {5368709120, "5.00 GB"},
  };
  for (auto [n, label] : cases) EXPECT_EQ(app::SizeLabel(n), label) << n;
}

TEST(App, ExternalUrls) {
  EXPECT_EQ(*app::ExternalURLFor("  example.com  "), "https://example.com");
  EXPECT_EQ(*app::ExternalURLFor("http://a.b"), "http://a.b");
  EXPECT_EQ(*app::ExternalURLFor("https://a.b/x"), "https://a.b/x");
  EXPECT_EQ(*app::ExternalURLFor("HTTPS://a.b"), "https://HTTPS://a.b") << "the scheme is compared case-sensitively";
  auto empty = app::ExternalURLFor(" \t ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "空链接");
}

TEST(App, AnswersWithoutStore) {
  app::App a({"pellmor"});
  EXPECT_EQ(a.GetVersion(), buildVersion);
  EXPECT_FALSE(a.IsDBReady());
  EXPECT_EQ(a.GetDbSizeLabel(), "0 B");
  EXPECT_EQ(a.GetTheme(), "light");
  auto ping = a.PingDB();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message, "数据库未就绪");
}

}  // namespace
