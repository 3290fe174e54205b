#include "platform/process.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace platform {

using pellmor::Fail;
using pellmor::Status;

namespace {

bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty() && ::access(JoinPath(dir, program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The child gets our environment without this program's own variables (the bridge token).
std::vector<std::string> CleanEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PELLMOR_", 8) != 0) env.emplace_back(*e);
  return env;
}

}  // namespace

Status StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envStore = CleanEnvironment();
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail("exec: \"" + program + "\": " + std::strerror(rc));
  // Reap the child whenever it ends so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

Status OpenWithDesktop(const std::string& target) {
  if (OnPath("xdg-open")) return StartDetached("xdg-open", {target});
  if (OnPath("gio")) return StartDetached("gio", {"open", target});
  return Fail("exec: \"xdg-open\": executable file not found in $PATH");
}

Status RevealInFileManager(const std::string& file) { return OpenWithDesktop(DirName(file)); }

int ProcessId() { return static_cast<int>(::getpid()); }

namespace {
long long StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n);
  return 0;
}
}  // namespace

long long HeapBytes() { return static_cast<long long>(mallinfo2().uordblks); }

int ThreadCount() { return static_cast<int>(StatusField("Threads:")); }

void ShowErrorBox(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return;
  if (!OnPath("zenity")) return;
  pid_t pid = 0;
  std::string t = "--title=" + title, x = "--text=" + text;
  const char* argv[] = {"zenity", "--error", "--no-markup", t.c_str(), x.c_str(), nullptr};
  if (posix_spawnp(&pid, "zenity", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace platform
