#pragma once
// A private X display for desktop tests: Xvfb on a display number it picks itself (-displayfd)
// with openbox as window manager, both children of the test and stopped when it ends; plus a
// stand-in top-level window program (tests/fixtures/x11_stand_in.cpp).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace apitest {

namespace xdetail {
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& display, int keepFd = -1,
                   int stdoutFd = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) ::close(fd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}
inline void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  pid = -1;
}
}  // namespace xdetail

class XSession {
 public:
  XSession() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -noreset: the server would otherwise reset whenever its last client leaves (a readiness
    // probe), and openbox connecting during the reset fails to start.
    xvfb_ = xdetail::Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
        "", fds[1]);
    ::close(fds[1]);
    // The number comes as digits and a newline, possibly in separate writes; the pipe stays open
    // until the newline, since Xvfb gives up when it cannot write it.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    wm_ = xdetail::Spawn({"openbox", "--sm-disable"}, display_);
    // The window manager is ready once it announces its work area; on a loaded machine that can
    // take many seconds, and a window mapped while it is still starting may never be shown.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(wmReady_ = Run("xprop -root _NET_WORKAREA 2>/dev/null | grep -q ', '")) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~XSession() {
    for (auto& p : clients_) xdetail::Stop(p);
    xdetail::Stop(wm_);
    xdetail::Stop(xvfb_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  [[nodiscard]] bool Ready() const { return !display_.empty() && wmReady_; }
  [[nodiscard]] const std::string& Display() const { return display_; }

  // Runs a shell command on this display; true when it exits 0.
  bool Run(const std::string& command) const {
    std::string line = "DISPLAY=" + display_ + " " + command;
    return std::system(line.c_str()) == 0;
  }
  void MouseTo(int x, int y) const {
    ASSERT_TRUE(Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)));
  }

  // Opens a stand-in window and waits until it is mapped; answers its process id.
  pid_t OpenWindow(const std::string& title, int x, int y, int w, int h, bool frameless = false) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    std::vector<std::string> args{X11_STAND_IN,     title, std::to_string(x), std::to_string(y), std::to_string(w),
                                  std::to_string(h)};
    if (frameless) args.emplace_back("frameless");
    pid_t pid = xdetail::Spawn(args, display_, -1, out[1]);
    ::close(out[1]);
    clients_.push_back(pid);
    // The window id, once mapped; a window that never maps fails the test instead of hanging it.
    pollfd in{out[0], POLLIN, 0};
    char buf[32] = {};
    if (::poll(&in, 1, 15000) != 1 || ::read(out[0], buf, sizeof buf - 1) <= 0)
      ADD_FAILURE() << "the stand-in window \"" << title << "\" was not mapped";
    ::close(out[0]);
    return pid;
  }
  void CloseWindow(pid_t pid) {
    for (auto& p : clients_)
      if (p == pid) xdetail::Stop(p);
  }

 private:
  pid_t xvfb_ = -1, wm_ = -1;
  bool wmReady_ = false;
  std::vector<pid_t> clients_;
  std::string display_;
};

}  // namespace apitest
