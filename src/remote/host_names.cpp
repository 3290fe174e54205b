/*
 * Checks host and user names character by character and answers the first objection as a message
 * for the user. CheckHostName tests the whole string first, then takes either the IPv6 path or the
 * plain-name path; CheckUserName has a single path and accepts an empty name. The helpers keep no
 * state.
 */
#include "remote/host_names.h"

#include <string_view>

namespace remote {

using pellmor::Fail;

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool HasControl(std::string_view s) {
  // Read as unsigned char: with a signed char, bytes from 0x80 up would be negative and count as
  // control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string Shown(unsigned char c) {
  if (c == ' ' || c == '\t') return "空白";
  return std::string("「") + static_cast<char>(c) + "」";
}

// "fe80::1", "::ffff:10.0.0.1", "fe80::1%eth0".
bool IsIPv6(std::string_view s) {
  // Without a '%' zone is npos, and substr(0, npos) takes the whole text as the address.
  auto zone = s.find('%');
  std::string_view addr = s.substr(0, zone);
  if (addr.find(':') == std::string_view::npos) return false;
  // Tests the alphabet only; the number and length of the groups are not examined.
  for (unsigned char c : addr)
    if (!IsHex(c) && c != ':' && c != '.') return false;
  if (zone == std::string_view::npos) return true;
  std::string_view name = s.substr(zone + 1);
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!IsAsciiAlnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

pellmor::Expected<std::string> CheckHostName(const std::string& host) {
  if (host.empty()) return Fail("主机为空，不能在终端中打开");
  if (HasControl(host)) return Fail("主机或用户名含有控制字符，不能在终端中打开");
  if (host[0] == '-') return Fail("主机名以「-」开头，不能在终端中打开");
  if (host.size() > 255) return Fail("主机名过长，不能在终端中打开");
  std::string_view h = host;
  // "[::1]" becomes "::1"; "[]" is too short to count as bracketed and fails on '[' in the loop
  // below.
  bool bracketed = h.size() > 2 && h.front() == '[' && h.back() == ']';
  if (bracketed) h = h.substr(1, h.size() - 2);
  // Brackets or a colon commit the text to IPv6, so "[box]" is refused for lacking a colon and
  // "box:22" for its 'o'.
  if (bracketed || h.find(':') != std::string_view::npos) {
    if (!IsIPv6(h)) return Fail("IPv6 地址无效: " + host);
    return std::string(h);
  }
  for (unsigned char c : h) {
    // Comes before the next test, whose message would otherwise quote a single byte of a
    // multi-byte character.
    if (c >= 0x80) return Fail("主机名含有非 ASCII 字符，请填写 punycode 形式（xn--…）: " + host);
    if (!IsAsciiAlnum(c) && c != '.' && c != '-' && c != '_')
      return Fail("主机名含有" + Shown(c) + "，不能在终端中打开");
  }
  return std::string(h);
}

pellmor::Status CheckUserName(const std::string& user) {
  if (HasControl(user)) return Fail("主机或用户名含有控制字符，不能在终端中打开");
  if (!user.empty() && user[0] == '-') return Fail("用户名以「-」开头，不能在终端中打开");
  for (unsigned char c : user) {
    if (c == ' ' || c == '\t' || c == ':' || c == '/' || c == '@')
      return Fail("用户名不能含有空白、「:」、「/」或「@」");
    if (c >= 0x80) return Fail("用户名含有非 ASCII 字符，不能在终端中打开");
    if (!IsAsciiAlnum(c) && c != '.' && c != '-' && c != '_')
      return Fail("用户名含有" + Shown(c) + "，不能在终端中打开");
  }
  return {};
}

}  // namespace remote
