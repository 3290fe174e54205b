#pragma once
// Shell-style file name patterns, as configuration files name the files they include.
#include <cstddef>
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// The paths that match the pattern (`*`, `?`, `[...]`; no `~`, no braces), sorted, at most
// `limit` of them. Nothing matching is an empty list, not an error. Every folder entry the walk
// reads is taken from `entriesLeft`; when none are left (a pattern such as "/*/*/*/*/" would walk
// the whole file system), or the program is quitting, the walk stops and answers an error.
[[nodiscard]] pellmor::Expected<std::vector<std::string>> GlobPaths(const std::string& pattern, size_t limit,
                                                                    size_t& entriesLeft);
// The absolute path with every link resolved, or "" when it does not exist.
[[nodiscard]] std::string RealPath(const std::string& path);

}  // namespace platform
