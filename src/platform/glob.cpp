/*
 * Expands a file name pattern with the C library's glob(), but routes its folder reading through
 * callbacks here so that the walk can be cut short. GlobPaths publishes a Walk through a
 * thread-local pointer, glob() calls ReadFolder for entries, and the flag left in the Walk then
 * decides between an error and a list.
 */
#include "platform/glob.h"

#include <dirent.h>
#include <glob.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/signals.h"

namespace platform {

namespace {

// glob() hands its folder reader no context of its own: the walk of this thread.
struct Walk {
  // A reference, so the caller's own counter goes down and one budget can cover several patterns.
  size_t& entriesLeft;
  bool stopped = false;
};
thread_local Walk* current = nullptr;

void* OpenFolder(const char* path) { return ::opendir(path); }
void CloseFolder(void* dir) { ::closedir(static_cast<DIR*>(dir)); }
int Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int Stat(const char* path, struct stat* st) { return ::stat(path, st); }

// An exhausted budget reads as the end of every folder, so glob() winds down at once.
struct dirent* ReadFolder(void* dir) {
  if (current->stopped) return nullptr;
  if (current->entriesLeft == 0 || StopRequested()) {
    current->stopped = true;
    return nullptr;
  }
  // The read that finds the end of a folder costs one too.
  --current->entriesLeft;
  return ::readdir(static_cast<DIR*>(dir));
}

}  // namespace

pellmor::Expected<std::vector<std::string>> GlobPaths(const std::string& pattern, size_t limit, size_t& entriesLeft) {
  Walk walk{entriesLeft};
  current = &walk;
  glob_t g{};
  g.gl_opendir = OpenFolder;
  g.gl_readdir = ReadFolder;
  g.gl_closedir = CloseFolder;
  g.gl_lstat = Lstat;
  g.gl_stat = Stat;
  int rc = glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE | GLOB_ALTDIRFUNC, nullptr, &g);
  current = nullptr;
  std::unique_ptr<glob_t, decltype(&globfree)> hold(&g, globfree);
  // Both stop checks come before rc: a walk cut short looks finished to glob(), so rc may report
  // success or no match.
  if (StopRequested()) return pellmor::Fail("程序正在退出，已停止");
  if (walk.stopped) return pellmor::Fail("文件名模式 " + pattern + " 需要查看的文件过多，已停止");
  if (rc == GLOB_NOMATCH) return std::vector<std::string>{};
  if (rc != 0) return pellmor::Fail("无法展开文件名模式: " + pattern);
  std::vector<std::string> out;
  for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  std::sort(out.begin(), out.end());
  // Cut after sorting: with limit 2, the matches c, a, b give a, b.
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return "";
  return buf;
}

}  // namespace platform
