/*
 * Converts GBK and GB18030 text to UTF-8 through iconv and checks UTF-8 by hand. Both decoders
 * share convertToUTF8, which gives back either the whole text or an error, while IsValidUTF8 works
 * alone on the raw bytes.
 */
#include "platform/text_decode.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {

pellmor::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from) {
  iconv_t cd = ::iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return pellmor::Fail(fmt::format("不支持的文字编码：{}", from));
  }
  std::string out;
  // Two-byte characters become three UTF-8 bytes; four-byte GB18030 ones at most four.
  out.resize(bytes.size() + bytes.size() / 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t used = 0;
  bool failed = false;
  while (inLeft > 0) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (rc != static_cast<size_t>(-1)) break;
    // iconv has already moved in and inLeft past what it converted, and used counts the output so
    // far, so the next round resumes there in the larger buffer.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    failed = true;  // EILSEQ or EINVAL (incomplete sequence at the end)
    break;
  }
  ::iconv_close(cd);
  if (failed) return pellmor::Fail(fmt::format("文本不是有效的 {} 编码", from));
  out.resize(used);
  return out;
}

}  // namespace

pellmor::Expected<std::string> DecodeGBK(std::string_view bytes) { return convertToUTF8(bytes, "GBK"); }

pellmor::Expected<std::string> DecodeGB18030(std::string_view bytes) { return convertToUTF8(bytes, "GB18030"); }

bool IsValidUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms. The narrowed second
    // byte catches the rest: E0 9F 80 fails as 9F is below A0, and ED A0 80, which would be
    // U+D800, fails as A0 is above 9F.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace platform
