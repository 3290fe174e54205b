#include "platform/text_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextDecode, ValidatesUTF8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"中文 ümlaut", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate half
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // cut off at the end
      {"\x80", false},              // stray continuation byte
      {"\xCD\xF8\xD6\xB7", false},  // GBK bytes
      {"\xEF\xBF\xBD", true},       // U+FFFD itself is well-formed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsValidUTF8(c.text), c.valid) << "case bytes: " << c.text;
  }
}

TEST(TextDecode, DecodesGBKAndGB18030) {
  const std::string gbk = "\xCD\xF8\xD6\xB7,\xD3\xC3\xBB\xA7\xC3\xFB";  // 网址,用户名
  auto fromGbk = platform::DecodeGBK(gbk);
  ASSERT_TRUE(fromGbk.has_value()) << fromGbk.error().message;
  EXPECT_EQ(*fromGbk, "网址,用户名");

  // A four-byte GB18030 sequence (U+1F600) is outside GBK.
  const std::string fourByte = "ok\x94\x39\xFC\x36";
  EXPECT_FALSE(platform::DecodeGBK(fourByte).has_value());
  auto fromGb18030 = platform::DecodeGB18030(fourByte);
  ASSERT_TRUE(fromGb18030.has_value()) << fromGb18030.error().message;
  EXPECT_EQ(*fromGb18030, "ok\xF0\x9F\x98\x80");

  // Invalid bytes and a sequence cut off at the end are errors, not replacements.
  EXPECT_FALSE(platform::DecodeGBK("a\xFF").has_value());
  EXPECT_FALSE(platform::DecodeGB18030("a\xFF").has_value());
  EXPECT_FALSE(platform::DecodeGBK("a\xCD").has_value());

  auto empty = platform::DecodeGB18030("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(TextDecode, LongInputOfWideCharacters) {
  // Every two GBK bytes become three UTF-8 bytes: the widest growth the output sees.
  std::string gbk;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    gbk += "\xC3\xDC";  // 密
    expected += "密";
  }
  auto out = platform::DecodeGBK(gbk);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, expected);
}

}  // namespace
