#include "dbquery/encoding.h"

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

std::string latin1ConnectionText(std::string_view bytes) {
  if (platform::IsValidUTF8(bytes)) return std::string(bytes);
  if (auto gbk = tryGBK(bytes)) return *gbk;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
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
