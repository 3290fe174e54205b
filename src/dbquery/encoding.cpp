#include "dbquery/encoding.h"

#include <cstdint>

#include "platform/text_decode.h"

namespace dbquery {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8SeqLen(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  return platform::IsValidUTF8(s.substr(i, n)) ? n : 0;
}

uint32_t codePoint(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  if (n == 1) return b(0);
  if (n == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> tryGBK(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  auto text = platform::DecodeGBK(bytes);
  if (!text || text->empty()) text = platform::DecodeGB18030(bytes);
  if (!text || text->empty()) return std::nullopt;
  if (!platform::IsValidUTF8(*text) || text->find(kReplacement) != std::string::npos) return std::nullopt;
  return *text;
}

bool needsEncodingFix(std::string_view text) {
  return text.find(kReplacement) != std::string_view::npos || !platform::IsValidUTF8(text);
}

std::optional<std::string> latin1Bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8SeqLen(text, i);
    if (n == 0) return std::nullopt;  // U+FFFD is not below U+0100
    uint32_t cp = codePoint(text, i, n);
    if (cp >= 0x100) return std::nullopt;
    out += static_cast<char>(cp);
    i += n;
  }
  return out;
}

std::string ensureUTF8String(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += bytes[i++];
      continue;
    }
    bool done = false;
    // GBK is two bytes; GB18030 adds four-byte sequences.
    for (size_t n : {size_t{2}, size_t{4}}) {
      if (i + n > bytes.size()) continue;
      auto dec = n == 2 ? platform::DecodeGBK(bytes.substr(i, n)) : platform::DecodeGB18030(bytes.substr(i, n));
      if (dec && !dec->empty()) {
        out += *dec;
        i += n;
        done = true;
        break;
      }
    }
    if (!done) {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::string dropInvalidAndCollapse(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool lastSpace = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8SeqLen(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    std::string_view seq = text.substr(i, n);
    i += n;
    if (seq == kReplacement) continue;
    if (n == 1 && isSpace(seq[0])) {
      if (!lastSpace) out += ' ';
      lastSpace = true;
      continue;
    }
    lastSpace = false;
    out += seq;
  }
  return out;
}

}  // namespace dbquery
