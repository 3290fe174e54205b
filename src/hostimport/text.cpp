/*
 * Turns the bytes of a host list into UTF-8 and takes its fields apart: ports, host:port pairs and
 * folder paths. Bad ports are reported as -1 rather than thrown, and merge joins the results of
 * several parses.
 */
#include <cstdint>

#include "common/text.h"
#include "hostimport/hosts.h"
#include "store/vault_parse.h"

namespace hostimport {

namespace {

// Neither surrogates nor values above 0x10FFFF are checked here, so the caller must keep them out.
// 0x4E2D takes the three-byte branch and gives E4 B8 AD.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows tools write UTF-16; a lone surrogate becomes U+FFFD and an odd last byte is dropped.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> uint32_t {
    auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    // The i + 3 test makes sure the second unit is whole before it is read.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

// The byte order mark picks the decoding and is cut off, so it cannot stick to the first word of
// the text. UTF-16 is recognised by its mark alone.
std::string decodeText(std::string_view bytes) {
  if (pellmor::StartsWith(bytes, "\xEF\xBB\xBF")) return store::decodeMaybeGBK(bytes.substr(3));
  if (pellmor::StartsWith(bytes, "\xFF\xFE")) return fromUtf16(bytes.substr(2), false);
  if (pellmor::StartsWith(bytes, "\xFE\xFF")) return fromUtf16(bytes.substr(2), true);
  return store::decodeMaybeGBK(bytes);
}

// Digits only, without sign or blanks; leading zeros pass, so "00022" is 22. The five-character
// limit keeps v at 99999 or less.
int64_t parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535 ? v : -1;
}

// The port is 0 when none is given and -1 when it is malformed; the host is set in either case.
// "[::1]:22" gives "::1" and 22, "host:" gives "host" and -1.
void splitHostPort(std::string_view text, std::string& host, int64_t& port) {
  std::string t = pellmor::Trim(text);
  port = 0;
  std::string_view rest;
  if (!t.empty() && t[0] == '[') {
    auto close = t.find(']');
    if (close == std::string::npos) {
      host = t;
      port = -1;
      return;
    }
    host = t.substr(1, close - 1);
    rest = std::string_view(t).substr(close + 1);
  } else {
    auto colon = t.find(':');
    // More than one colon without brackets is a bare IPv6 address.
    if (colon == std::string::npos || t.find(':', colon + 1) != std::string::npos) {
      host = t;
      return;
    }
    host = t.substr(0, colon);
    rest = std::string_view(t).substr(colon);
  }
  if (rest.empty()) return;
  port = rest[0] == ':' ? parsePort(rest.substr(1)) : -1;
}

// Blank names are skipped and leave no empty level: "a", " ", "b" gives "a / b".
std::string groupPath(const std::vector<std::string>& folders) {
  std::string out;
  for (const auto& f : folders) {
    std::string name = pellmor::Trim(f);
    if (name.empty()) continue;
    if (!out.empty()) out += " / ";
    out += name;
  }
  return out;
}

// The hosts are moved out of the source and keep their order behind those already there.
void merge(Parsed& into, Parsed&& from) {
  for (auto& h : from.hosts) into.hosts.push_back(std::move(h));
  into.unsupported += from.unsupported;
  into.passwordsLeftOut += from.passwordsLeftOut;
}

}  // namespace hostimport
