#include "platform/glob.h"

#include <glob.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace platform {

pellmor::Expected<std::vector<std::string>> GlobPaths(const std::string& pattern, size_t limit) {
  glob_t g{};
  int rc = glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g);
  std::unique_ptr<glob_t, decltype(&globfree)> hold(&g, globfree);
  if (rc == GLOB_NOMATCH) return std::vector<std::string>{};
  if (rc != 0) return pellmor::Fail("无法展开文件名模式: " + pattern);
  std::vector<std::string> out;
  for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  std::sort(out.begin(), out.end());
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return "";
  return buf;
}

}  // namespace platform
