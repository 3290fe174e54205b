// Cutting UTF-8 text to a byte budget without splitting a character.
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, CutUtf8KeepsWholeCharacters) {
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"ab" + smile, 5, "ab"},
      {"ab" + smile, 6, "ab" + smile},
      {smile + smile, 7, smile},
      {"中文", 5, "中"},  // 3 bytes each
      {"中文", 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pellmor::CutUtf8(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
