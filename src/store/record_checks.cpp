#include "store/record_checks.h"

#include <fmt/format.h>

namespace store {

namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
size_t countChars(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

pellmor::Status CheckRecordName(std::string_view name) {
  if (countChars(name) > kMaxNameChars) return pellmor::Fail(fmt::format("名称过长（最多 {} 个字符）", kMaxNameChars));
  return {};
}

pellmor::Status CheckPort(int64_t port) {
  if (port < 0 || port > 65535) return pellmor::Fail("端口须为 1–65535 的整数，留空则用默认端口");
  return {};
}

}  // namespace store
