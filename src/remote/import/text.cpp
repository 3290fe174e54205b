/*
 * Holds the steps the import parsers share: decoding file bytes to text, reading ports and
 * addresses, joining folder names, and counting what had to be left out. Parsers pass each
 * connection through `usable` before adding it, and `merge` sums those counts when a folder gives
 * many results.
 */
#include <cstdint>

#include "common/text.h"
#include "common/utf16.h"
#include "remote/import/hosts.h"
#include "store/vault_parse.h"

namespace remote {

std::string decodeText(std::string_view bytes) {
  if (pellmor::StartsWith(bytes, "\xEF\xBB\xBF")) return store::decodeMaybeGBK(bytes.substr(3));
  // The byte order mark is cut off before decoding; the flag tells big-endian (true) from
  // little-endian.
  if (pellmor::StartsWith(bytes, "\xFF\xFE")) return pellmor::Utf16ToUtf8(bytes.substr(2), false);
  if (pellmor::StartsWith(bytes, "\xFE\xFF")) return pellmor::Utf16ToUtf8(bytes.substr(2), true);
  return store::decodeMaybeGBK(bytes);
}

int64_t parsePort(std::string_view text) {
  // Five digits at most keep the sum below 100000, so it cannot overflow; "00022" still reads as
  // 22.
  if (text.empty() || text.size() > 5) return -1;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535 ? v : -1;
}

// Sets `port` to 0 when none is written and -1 when it is invalid. "[::1]:22" gives "::1" and 22,
// "::1" stays whole with 0, and "db:" gives "db" and -1.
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

bool usable(Parsed& out, const store::Connection& c) {
  // Checked first, so an entry lacking both type and address is counted once, as unsupported.
  if (c.Type.empty()) {
    ++out.unsupported;
    return false;
  }
  if (c.Type != "local" && pellmor::Trim(c.Host).empty()) {
    ++out.withoutAddress;
    return false;
  }
  return true;
}

void merge(Parsed& into, Parsed&& from) {
  for (auto& h : from.hosts) into.hosts.push_back(std::move(h));
  into.unsupported += from.unsupported;
  into.withoutAddress += from.withoutAddress;
  into.passwordsLeftOut += from.passwordsLeftOut;
}

}  // namespace remote
