#pragma once
// Reading the hosts of a picked file or folder, by the tool that wrote it.
#include <functional>
#include <string>
#include <string_view>

#include "remote/import/hosts.h"

namespace remote {

// One file read whole and bounded, or the message why not.
using FileReader = std::function<Expected<std::string>(const std::string& path)>;

struct ReadOptions {
  std::string password;        // the file's own password (mRemoteNG), may be empty
  std::string masterPassword;  // the terminal program's master password setting
  std::string sshDir;          // where relative Include paths start (~/.ssh)
  std::string homeDir;         // what a leading "~/" stands for
  // The configuration files the ssh client reads by itself (~/.ssh/config, the system's): only
  // hosts imported from one of these keep their alias, as `ssh <alias>` finds them there alone.
  std::vector<std::string> clientConfigs;
  FileReader read;
};

// The folder entries that all Include patterns of one ssh configuration may read together.
inline constexpr size_t kMaxIncludeWalkEntries = 100000;
// Folder walks stop at these bounds.
inline constexpr int kMaxFolderDepth = 8;
inline constexpr size_t kMaxFolderFiles = 10000;
inline constexpr size_t kMaxFolders = 1000;

// "ssh-config", "remmina", "mobaxterm", "mremoteng" or "xshell-folder".
[[nodiscard]] bool KnownKind(std::string_view kind);
// Remmina and Xshell keep one file per host in a folder: the user picks the folder.
[[nodiscard]] bool PicksFolder(std::string_view kind);
// Every file (or every .remmina / .xsh file below the folder) read and parsed; the first file
// that cannot be read or parsed is the error, and nothing of the others is used.
[[nodiscard]] Expected<Parsed> ReadHosts(std::string_view kind, const std::string& path, const ReadOptions& o);

}  // namespace remote
