// Starts the real binary headless inside a benchmark's own folder and reads its bridge port.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kToken = "bench-token";

struct Running {
  pid_t pid = -1;
  int port = 0;
};

// Copies the binary into dir as "pellmor", with the modules found beside it.
inline void CopyProgram(const std::filesystem::path& binary, const std::filesystem::path& dir) {
  std::filesystem::path exe = std::filesystem::absolute(binary);
  std::filesystem::copy_file(exe, dir / "pellmor");
  for (auto& e : std::filesystem::directory_iterator(exe.parent_path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("pellmor-", 0) == 0 && e.path().extension() == ".so")
      std::filesystem::copy_file(e.path(), dir / name);
  }
}

// A new folder in the temporary folder holding a copy of the program (CopyProgram).
inline std::filesystem::path FreshDir(const std::filesystem::path& binary) {
  std::random_device rd;
  std::filesystem::path d = std::filesystem::temp_directory_path() / ("pellmor-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(d / "cache");
  std::filesystem::create_directories(d / "run");
  // The program refuses a session folder others can enter.
  std::filesystem::permissions(d / "run", std::filesystem::perms::owner_all);
  CopyProgram(binary, d);
  return d;
}

// dir holds the binary (as "pellmor"); its caches, runtime files and Wine prefix stay inside it.
inline Running StartBinary(const std::filesystem::path& dir, std::vector<std::string> args = {}) {
  int out[2];
  if (::pipe(out) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("PELLMOR_SHELL", "headless", 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("WINEPREFIX", (dir / "wine").c_str(), 1);
    ::setenv("PELLMOR_TOKEN", kToken, 1);
    std::string exe = (dir / "pellmor").string();
    std::vector<char*> argv{exe.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  char line[512];
  Running r{pid, 0};
  while (std::fgets(line, sizeof line, f)) {
    std::string s(line);
    if (s.rfind("PELLMOR_URL=http://127.0.0.1:", 0) == 0) {
      r.port = std::stoi(s.substr(29));
      break;
    }
  }
  std::fclose(f);
  return r;
}

inline void StopBinary(Running& r) {
  ::kill(r.pid, SIGTERM);
  ::waitpid(r.pid, nullptr, 0);
}

}  // namespace bench
