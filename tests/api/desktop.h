#pragma once
// A private X display for tests of the native window: Xvfb on a display number it picks itself
// (so a display left over by an earlier run never gets in the way) with openbox as the window
// manager, both ended with the fixture. Their files (openbox's settings and home) live in
// the fixture's own temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_windows.h"

namespace apitest {

class Desktop {
 public:
  Desktop() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("pellmor-x-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "config");
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -noreset: by default the server resets when its last client leaves, and a window manager
    // connecting during that reset (right after a readiness probe closed) fails to start.
    xvfb_ = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
        fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    // Xvfb writes the display number once it accepts clients.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    wm_ = Spawn({"openbox", "--sm-disable"}, -1);
    // openbox announces itself on the root window once it manages windows; on a loaded machine
    // that can take many seconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!WindowManagerRuns() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ready_ = WindowManagerRuns();
  }
  ~Desktop() {
    for (pid_t pid : {wm_, xvfb_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    ::unsetenv("DISPLAY");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Whether Xvfb and openbox are installed at all: only then can a desktop be asked for.
  static bool Installed() { return OnPath("Xvfb") && OnPath("openbox"); }
  // False when Xvfb or openbox could not be started: a failure when they are installed.
  bool Ready() const { return ready_; }
  const std::string& Name() const { return display_; }

  // Saves the whole screen as a PNG; false when the picture could not be taken.
  bool Screenshot(const std::filesystem::path& png) const {
    std::filesystem::create_directories(png.parent_path());
    pid_t pid = Spawn({"import", "-display", display_, "-window", "root", png.string()}, -1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::file_size(png) > 0;
  }

  // How many colours a picture has (ImageMagick's count): the main page with its text and
  // controls drawn has well over a thousand, an empty window with its frame a few hundred. 0 when
  // it cannot be read.
  static long Colours(const std::filesystem::path& png) {
    std::string cmd = "identify -format %k '" + png.string() + "' 2>/dev/null";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return 0;
    long n = 0;
    if (std::fscanf(f, "%ld", &n) != 1) n = 0;
    ::pclose(f);
    return n;
  }

  // The colour of one pixel as ImageMagick names it ("srgb(245,246,248)"); empty when it cannot
  // be read.
  static std::string PixelAt(const std::filesystem::path& png, long x, long y) {
    std::string cmd = "convert '" + png.string() + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                      std::to_string(y) + "}]' info: 2>/dev/null";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[128];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
    return out;
  }

  // Runs an X tool (xdotool ...) on this display; its exit status.
  int Run(std::vector<std::string> argv) const {
    pid_t pid = Spawn(std::move(argv), -1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t Spawn(std::vector<std::string> argv, int keepFd) const {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    // A test that dies must not leave its display behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string home = dir_.string(), config = (dir_ / "config").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keepFd) ::close(fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }

  static bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
      start = end + 1;
    }
    return false;
  }

  bool WindowManagerRuns() const {
    auto x = platform::X11Desktop::Open();
    return x && x->WindowManagerRuns();
  }

  std::filesystem::path dir_;
  std::string display_;
  pid_t xvfb_ = -1, wm_ = -1;
  bool ready_ = false;
};

}  // namespace apitest
