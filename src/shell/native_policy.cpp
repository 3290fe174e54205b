// Address rules of the native window: which pages it may show, and the paths of dropped files.
#include <cctype>

#include "shell/native.h"

namespace shell {

bool SameOrigin(const std::string& uri, const std::string& origin) {
  if (origin.empty() || uri.size() < origin.size() || uri.compare(0, origin.size(), origin) != 0) return false;
  // "http://127.0.0.1:80" must not admit "http://127.0.0.1:8080" or "...:80@evil".
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> PathFromFileUri(const std::string& uri) {
  std::string rest;
  for (const char* prefix : {"file:///", "file://localhost/"}) {
    std::string p = prefix;
    if (uri.compare(0, p.size(), p) == 0) {
      rest = uri.substr(p.size() - 1);
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // A path never holds a NUL byte; one in the address is a forgery.
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}

}  // namespace shell
