/*
 * Turns a picked path into parsed hosts by one of three routes, chosen by kind. A folder is walked
 * and its matching files are parsed one by one and merged, an ssh configuration is parsed with a
 * callback that serves its Include patterns, and any other known kind is one file handed to its
 * parser. The first error ends the import, so the caller gets a whole result or a message. File
 * contents come in only through the reader in the options, while listing, globbing and path
 * resolution go to the platform layer.
 */
#include "remote/import/read.h"

#include <algorithm>

#include "common/text.h"
#include "platform/files.h"
#include "platform/glob.h"
#include "platform/signals.h"

namespace remote {

using pellmor::Fail;

namespace {

struct FoundFile {
  std::vector<std::string> folders;  // below the picked folder
  std::string stem;                  // name without the extension
  std::string path;
};

struct Walk {
  std::string_view ext;
  std::vector<std::string> folders;
  std::vector<FoundFile> found;
  size_t foldersSeen = 0;
};

// Goes depth first and sorts each listing by name, so an unchanged folder gives its hosts in the
// same order every time. `w.folders` is the chain down to `dir`: it grows before the descent and
// shrinks before the result is checked, and each found file keeps a copy of it.
Expected<void> walk(const std::string& dir, Walk& w) {
  // Links count as what they point to, so a link back up could multiply the folders.
  if (++w.foldersSeen > kMaxFolders) return Fail("文件夹中的子文件夹超过 " + std::to_string(kMaxFolders) + " 个");
  // Only folders and the tool's own files are read in, so unrelated files never count against the bound.
  auto relevant = [&w](const platform::DirEntry& e) {
    // The strict `>` passes over a file named just ".xsh", whose stem would be empty, while
    // "Web.XSH" is taken.
    return e.dir ||
           (e.name.size() > w.ext.size() &&
            pellmor::EqualsIgnoreCaseAscii(std::string_view(e.name).substr(e.name.size() - w.ext.size()), w.ext));
  };
  bool cut = false;
  auto entries = platform::ListDir(dir, kMaxFolderFiles, relevant, &cut);
  if (!entries) return tl::unexpected(entries.error());
  // A shortened listing is refused, as going on would leave hosts out without a word.
  if (cut)
    return Fail("文件夹 " + dir + " 中的子文件夹和会话文件超过 " + std::to_string(kMaxFolderFiles) + " 个，未导入");
  if (platform::StopRequested()) return Fail("程序正在退出，已停止导入");
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& e : *entries) {
    std::string path = platform::JoinPath(dir, e.name);
    if (e.dir) {
      // Depth is the one bound that raises no error: files under eight nested folders are still
      // taken, a ninth level is passed over.
      if (w.folders.size() >= static_cast<size_t>(kMaxFolderDepth)) continue;
      w.folders.push_back(e.name);
      auto s = walk(path, w);
      w.folders.pop_back();
      if (!s) return s;
    } else {
      // ListDir bounds one folder; this bounds the files of the whole walk.
      if (w.found.size() >= kMaxFolderFiles)
        return Fail("文件夹中的会话文件超过 " + std::to_string(kMaxFolderFiles) + " 个");
      w.found.push_back({w.folders, e.name.substr(0, e.name.size() - w.ext.size()), path});
    }
  }
  return {};
}

Expected<Parsed> readFolder(std::string_view kind, const std::string& root, const ReadOptions& o) {
  if (!platform::IsDirectory(root)) return Fail("请选择一个文件夹：" + root);
  const bool xsh = kind == "xshell-folder";
  Walk w;
  w.ext = xsh ? ".xsh" : ".remmina";
  if (auto s = walk(root, w); !s) return tl::unexpected(s.error());
  const std::vector<FoundFile>& files = w.found;
  if (files.empty()) return Fail(std::string("文件夹中没有 ") + (xsh ? ".xsh" : ".remmina") + " 文件：" + root);
  Parsed out;
  for (const auto& f : files) {
    auto bytes = o.read(f.path);
    if (!bytes) return tl::unexpected(bytes.error());
    auto one = xsh ? parseXsh(*bytes, f.stem, groupPath(f.folders), o.masterPassword)
                   : parseRemmina(*bytes, f.stem + ".remmina");
    if (!one) return tl::unexpected(one.error());
    merge(out, std::move(*one));
  }
  return out;
}

Expected<Parsed> readSSHConfig(const std::string& path, const ReadOptions& o) {
  auto bytes = o.read(path);
  if (!bytes) return tl::unexpected(bytes.error());
  // One budget for every Include of the file and the files it includes.
  size_t entriesLeft = kMaxIncludeWalkEntries;
  IncludeLoader load = [&o, &entriesLeft](const std::string& pattern) -> Expected<std::vector<IncludedFile>> {
    std::string full = pattern;
    if (pellmor::StartsWith(full, "~/"))
      full = platform::JoinPath(o.homeDir, full.substr(2));
    else if (!pellmor::StartsWith(full, "/"))
      full = platform::JoinPath(o.sshDir, full);
    // Asking for one path more than allowed lets an excess reach the reader's own file count,
    // which reports it.
    auto paths = platform::GlobPaths(full, kMaxIncludedFiles + 1, entriesLeft);
    if (!paths) return tl::unexpected(paths.error());
    std::vector<IncludedFile> files;
    for (const auto& p : *paths) {
      if (platform::IsDirectory(p)) continue;
      auto text = o.read(p);
      if (!text) return tl::unexpected(text.error());
      // The include cycle check compares these paths as text, so links are resolved first;
      // otherwise a file reached through a link would look like a new one.
      std::string real = platform::RealPath(p);
      files.push_back({real.empty() ? p : real, std::move(*text)});
    }
    return files;
  };
  std::string real = platform::RealPath(path);
  auto parsed = parseSSHConfig(*bytes, real.empty() ? path : real, load);
  if (!parsed) return parsed;
  bool clientReadsIt = false;
  for (const auto& config : o.clientConfigs) {
    // RealPath may come back empty, and two empty results would compare equal, hence the test
    // before the comparison.
    std::string known = platform::RealPath(config);
    clientReadsIt = clientReadsIt || (!known.empty() && known == real);
  }
  if (!clientReadsIt)
    for (auto& host : parsed->hosts) host.SshAlias.clear();
  return parsed;
}

}  // namespace

bool KnownKind(std::string_view kind) {
  return kind == "ssh-config" || kind == "remmina" || kind == "mobaxterm" || kind == "mremoteng" ||
         kind == "xshell-folder";
}

bool PicksFolder(std::string_view kind) { return kind == "remmina" || kind == "xshell-folder"; }

Expected<Parsed> ReadHosts(std::string_view kind, const std::string& path, const ReadOptions& o) {
  if (!KnownKind(kind)) return Fail("未知的导入类型: " + std::string(kind));
  if (PicksFolder(kind)) return readFolder(kind, path, o);
  if (kind == "ssh-config") return readSSHConfig(path, o);
  auto bytes = o.read(path);
  if (!bytes) return tl::unexpected(bytes.error());
  if (kind == "mobaxterm") return parseMobaXterm(*bytes);
  // Only "mremoteng" is left here. A kind added to KnownKind needs its own branch above, or its
  // files end up in this parser.
  return parseMRemoteNG(*bytes, o.password);
}

}  // namespace remote
