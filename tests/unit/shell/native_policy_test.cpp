// The native window's address rules: which pages it may show, and which dropped addresses are
// local files.
#include <gtest/gtest.h>

#include "shell/native.h"

namespace shell {
namespace {

TEST(NativePolicy, OnlyTheBridgeOriginMayBeShown) {
  const std::string origin = "http://127.0.0.1:8080";
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.0.0.1:8080/launcher.html#token=ab", true},
      {"http://127.0.0.1:8080?x=1", true},
      {"http://127.0.0.1:80800/", false},
      {"http://127.0.0.1:8080@evil.example/", false},
      {"http://127.0.0.1:8080.evil.example/", false},
      {"https://127.0.0.1:8080/", false},
      {"http://localhost:8080/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameOrigin(c.uri, origin), c.allowed) << c.uri;
  EXPECT_FALSE(SameOrigin("http://127.0.0.1:8080/", ""));
}

TEST(NativePolicy, DroppedAddressesGiveLocalPaths) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/u/a.txt", "/home/u/a.txt"}, {"file:///home/u/%E6%96%87%E4%BB%B6%20b.txt", "/home/u/文件 b.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},      {"file:///tmp/100%25", "/tmp/100%"},
      {"file://otherhost/tmp/x", std::nullopt},  {"https://example.com/a", std::nullopt},
      {"file:///tmp/bad%2", std::nullopt},       {"file:///tmp/bad%zz", std::nullopt},
      {"file:///tmp/nul%00x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PathFromFileUri(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace shell
