#include "remote/legacy_sessions.h"

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "remote/rdp.h"
#include "remote/session.h"

namespace remote {

namespace {

// Generated files are a few kilobytes; anything much larger is not one.
constexpr size_t kMaxSessionFile = 64 * 1024;

// Section headers whole, "key=" of a session line, "key:t:" of a connection-file line.
std::vector<std::string> keysOf(std::string_view text, bool rdp) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t cut = std::string_view::npos;
    if (rdp) {
      size_t first = line.find(':');
      if (first != std::string_view::npos) cut = line.find(':', first + 1);
    } else if (!line.starts_with('[')) {
      cut = line.find('=');
    }
    keys.emplace_back(cut == std::string_view::npos ? line : line.substr(0, cut + 1));
  }
  return keys;
}

}  // namespace

bool IsGeneratedSessionFile(std::string_view fileName, std::string_view content) {
  if (fileName.size() <= 4) return false;
  std::string_view ext = fileName.substr(fileName.size() - 4);
  if (ext == ".rdp") return keysOf(content, true) == keysOf(buildRDP({}, {}, {}), true);
  if (ext != ".xsh") return false;
  auto keys = keysOf(content, false);
  return keys == keysOf(buildXSH("SSH", "", 0, "", ""), false) ||
         keys == keysOf(buildXSH("SERIAL", "", 0, "", ""), false);
}

void RemoveLegacySessionsBesideExe() {
  const std::string dir = platform::JoinPath(platform::ExeDir(), "sessions");
  auto entries = platform::ListDir(dir, 10000);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.dir) continue;
    const std::string path = platform::JoinPath(dir, e.name);
    // A link is not a file this program wrote, whatever it points to.
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular) continue;
    auto content = platform::ReadRegularFile(path, kMaxSessionFile);
    if (content && IsGeneratedSessionFile(e.name, *content)) (void)platform::RemoveFile(path);
  }
}

}  // namespace remote
