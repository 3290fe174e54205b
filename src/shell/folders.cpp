/*
 * Turns the page's folder request into a sorted listing. ListFolderCall checks the JSON arguments
 * and passes them to ListFolder, which resolves both home and the path before comparing them, so a
 * link inside home is judged by its target. Failures return as the message of the CallResult.
 */
#include "shell/folders.h"

#include <algorithm>

namespace shell {

namespace {
bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  // The separator check keeps siblings out: with root /home/a, /home/ab has 'b' at index 7 and
  // fails, while /home/a/x passes.
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}
}  // namespace

pellmor::Expected<FolderListing> ListFolder(const std::string& path, bool typed, const std::string& home) {
  auto root = platform::CanonicalDir(home);
  if (!root && !typed) return pellmor::Fail("找不到主目录，请输入完整路径");
  auto dir = platform::CanonicalDir(path.empty() ? home : path);
  if (!dir) return tl::unexpected(dir.error());
  if (!typed && !Inside(*dir, *root)) return pellmor::Fail("只能浏览主目录下的文件夹，其它位置请输入完整路径");
  // Hidden entries too: the page shows them on request (~/.ssh is one).
  bool cut = false;
  auto entries = platform::ListDir(
      *dir, kFolderListLimit, [](const platform::DirEntry& e) { return !e.name.empty(); }, &cut);
  if (!entries) return tl::unexpected(entries.error());

  FolderListing out{*dir, "", std::move(*entries), cut};
  // The order of the tests matters: a typed path can get here with home unresolved, and then *root
  // must not be read.
  if (*dir != "/" && (typed || *dir != *root)) out.parent = platform::DirName(*dir);
  // Sorting follows the limit, so a cut listing orders just the entries ListDir returned.
  std::sort(out.entries.begin(), out.entries.end(), [](const platform::DirEntry& a, const platform::DirEntry& b) {
    return a.dir != b.dir ? a.dir : a.name < b.name;
  });
  return out;
}

CallResult ListFolderCall(const nlohmann::json& args) {
  if (!args.is_array() || args.size() != 2 || !args[0].is_string() || !args[1].is_boolean())
    return {false, nullptr, "ShellListFolder: expected (path, typed)", {}};
  auto listing = ListFolder(args[0].get<std::string>(), args[1].get<bool>(), platform::HomeDir());
  if (!listing) return {false, nullptr, listing.error().message, {}};
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& e : listing->entries) entries.push_back({{"name", e.name}, {"dir", e.dir}});
  return {true,
          nlohmann::json{{"path", listing->path},
                         {"parent", listing->parent},
                         {"entries", std::move(entries)},
                         {"truncated", listing->truncated}},
          {},
          {}};
}

}  // namespace shell
