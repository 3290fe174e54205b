/*
 * Starts other programs, feeds and reads them, watches how they end, and answers a few questions
 * about processes. Nearly all starts go through Spawn, which builds the arguments, environment,
 * signal state and standard streams; ShowErrorBox spawns directly. After Spawn each child needs
 * exactly one party that waits for it: a detached reaper thread, the piped run itself, the watch
 * loop, or a Child object. Pipe owns the descriptors in between, and closing the ends this process
 * does not use is what makes end-of-stream arrive. The desktop functions at the end build on these
 * starts and fall back from one helper program to the next.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/os_text.h"

extern char** environ;

namespace platform {

using pellmor::Fail;
using pellmor::Status;

namespace {

// The child gets our environment without this program's own variables (the bridge token), plus
// the extra entries, which replace variables of the same name.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra = {}) {
  // Comparing n + 1 characters includes the "=", so an extra "PATH=/x" replaces PATH but leaves a
  // variable such as PATHS alone. An extra entry without "=" replaces nothing.
  auto named = [&](const char* e) {
    for (const auto& x : extra) {
      size_t n = x.find('=');
      if (n != std::string::npos && std::strncmp(e, x.c_str(), n + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PELLMOR_", 8) != 0 && !named(*e)) env.emplace_back(*e);
  // The extras are added after the filter, so a caller can still hand over a variable with the
  // filtered prefix on purpose.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

// Copies the environment unfiltered, unlike CleanEnvironment. Spawn uses a list passed to it as it
// stands.
std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::string FindOnPath(const std::string& program) {
  if (program.empty()) return "";
  // A name with a slash is a path already and is not searched for, as in a shell.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The "<=" is safe because find and substr accept a start equal to the size. For "/a:/b" the
  // entries start at 0 and 3; the last ends at 5, start becomes 6 and the loop stops.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = JoinPath(dir, program);
      // Directories usually carry the execute bit too, so access alone would accept a folder of
      // the same name.
      if (::access(candidate.c_str(), X_OK) == 0 && !IsDirectory(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool IsRunnableFile(const std::string& path) {
  struct stat st {};
  // The type check comes before the open, because opening a FIFO to read could block.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return false;
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  // A file shorter than 4 bytes gives a shorter view, which cannot equal the ELF mark but may
  // still be "#!".
  const std::string_view got(head, static_cast<size_t>(in.gcount()));
  // The literal is split because a hex escape takes every hex digit that follows, and the "E"
  // would become part of it.
  return got == std::string_view(
                    "\x7f"
                    "ELF",
                    4) ||
         got.substr(0, 2) == "#!";
}

bool OnPath(const std::string& program) { return !FindOnPath(program).empty(); }

Status StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  StartOptions options;
  options.workDir = workDir;
  // The id is dropped, but Start has already arranged for the child to be reaped.
  auto pid = Start(program, args, options);
  if (!pid) return tl::unexpected(pid.error());
  return {};
}

namespace {

// Spawn attributes that give the child the default signal mask and dispositions: this process
// blocks the termination signals and ignores SIGPIPE, and a started program must not inherit that.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(short extraFlags = 0) {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    // The mask and the default set take effect only through their flags. Extra flags must be
    // passed in here, since this call replaces the whole flag set.
    posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Spawns the program in a new session with descriptors in, out and err as its standard streams
// (-1 keeps ours); answers its id.
pellmor::Expected<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workDir, int in, int out, int err,
                               const std::optional<std::vector<std::string>>& env = std::nullopt) {
  // The program name becomes argv[0]. The strings must be complete before pointers to them are
  // taken, since growing the vector would move them, and must live until the spawn returns.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A given environment is used unchanged; only the default one is filtered.
  auto envStore = env ? *env : CleanEnvironment();
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnAttributes attr(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The directory change happens in the child only, so other threads of this process keep their
  // working directory.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // The copies made by dup2 lose close-on-exec, while the originals opened with it vanish at exec.
  // The child thus keeps the standard streams but no stray pipe ends.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, attr.get(), argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (rc != 0) return Fail(StartErrorText(program, rc));
  return pid;
}

// Writes everything to a pipe whose reader may already be gone: the broken-pipe signal is held
// back on this thread and taken away again, so it never ends the process.
void WriteAll(int fd, std::string_view data) {
  sigset_t pipeSig, old;
  sigemptyset(&pipeSig);
  sigaddset(&pipeSig, SIGPIPE);
  // Only this thread's mask changes, which is enough because the SIGPIPE of a failed write goes to
  // the writing thread.
  pthread_sigmask(SIG_BLOCK, &pipeSig, &old);
  bool broken = false;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (broken) {
    timespec zero{};
    // The pending signal must be consumed before the old mask returns, or it would be delivered at
    // that moment. The zero time-out keeps this from waiting when SIGPIPE is ignored and nothing
    // is pending.
    sigtimedwait(&pipeSig, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Owns both ends of a pipe. An end is -1 once closed, handed over or never opened, so closing
// twice does no harm. pipe2 gives both ends or none, which is why ok() tests only one.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read >= 0; }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

}  // namespace

namespace {

// Reaps the child whenever it ends, after feeding it its input, so it never lingers as a zombie.
void ReapInBackground(pid_t pid, std::unique_ptr<Pipe> in, std::string input) {
  // The thread takes over the pipe and the text, so a child that reads slowly holds up this thread
  // and not the caller.
  std::thread([pid, in = std::move(in), input = std::move(input)] {
    if (in) {
      WriteAll(in->write, input);
      // Closing comes before waiting: a child that reads to the end of its input would otherwise
      // not finish, and waitpid would not return.
      in->CloseWrite();
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace

pellmor::Expected<int> Start(const std::string& program, const std::vector<std::string>& args,
                             const StartOptions& options) {
  // An input that is set but empty still creates a pipe, so the child sees end-of-file at once.
  // Without input the child keeps our standard input.
  auto stdinPipe = options.input ? std::make_unique<Pipe>() : nullptr;
  if (stdinPipe && !stdinPipe->ok()) return Fail(std::string("pipe: ") + std::strerror(errno));
  auto pid =
      Spawn(program, args, options.workDir, stdinPipe ? stdinPipe->read : -1, -1, -1, CleanEnvironment(options.env));
  if (!pid) return tl::unexpected(pid.error());
  // With our copy of the read end closed, writing to a child that has gone fails with EPIPE
  // instead of filling the pipe and blocking.
  if (stdinPipe) stdinPipe->CloseRead();
  ReapInBackground(*pid, std::move(stdinPipe), options.input.value_or(""));
  return static_cast<int>(*pid);
}

pellmor::Expected<int> StartQuiet(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& workDir, const std::optional<std::vector<std::string>>& env) {
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return Fail(std::string("open /dev/null: ") + std::strerror(errno));
  // One descriptor serves all three streams: reads give end-of-file and output is discarded. The
  // child holds its own copies, so ours is closed right after.
  auto pid = Spawn(program, args, workDir, devNull, devNull, devNull, env);
  ::close(devNull);
  if (!pid) return tl::unexpected(pid.error());
  ReapInBackground(*pid, nullptr, "");
  return static_cast<int>(*pid);
}

namespace {

// The arguments in this file are separated by NUL bytes, so it is read whole and not by line. The
// result is empty when the process is gone or a zombie.
std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

namespace {

// Has three outcomes: an error when the program did not start, a number when it ended within the
// limit, and an empty optional when it still runs or has turned into another program.
pellmor::Expected<std::optional<int>> WatchQuiet(const std::string& program, const std::vector<std::string>& args,
                                                 const std::string& workDir, std::chrono::milliseconds limit,
                                                 const std::optional<std::vector<std::string>>& env) {
  constexpr std::chrono::milliseconds kPoll{50};
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return Fail(std::string("open /dev/null: ") + std::strerror(errno));
  auto pid = Spawn(program, args, workDir, devNull, devNull, devNull, env);
  ::close(devNull);
  if (!pid) return tl::unexpected(pid.error());
  // The spawn returns once the program runs, so this is its own command line.
  std::string started = CommandLineOf(*pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t got = ::waitpid(*pid, &status, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    // Death by a signal is reported the way shells do it: signal 9 gives 128 + 9 = 137.
    if (got == *pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The deadline is tested after waitpid, so a child that has already ended is reported even
    // when time has run out.
    if (got < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::string now = CommandLineOf(*pid);
    // A changed command line means the process has replaced itself with another program through
    // exec, which counts as a successful hand-over. If the first reading was empty, the next one
    // becomes the reference.
    if (started.empty())
      started = std::move(now);
    else if (!now.empty() && now != started)
      break;
    std::this_thread::sleep_for(kPoll);
  }
  // The child was not collected above, so a reaper thread takes over the waiting.
  ReapInBackground(*pid, nullptr, "");
  return std::optional<int>();
}

}  // namespace

pellmor::Expected<std::optional<int>> StartQuietWatched(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const std::string& workDir, std::chrono::milliseconds limit) {
  return WatchQuiet(program, args, workDir, limit, std::nullopt);
}

namespace {

// What a finished program left behind: its output per stream (one when they were merged), its
// wait status, and whether the time limit ended it.
struct Ran {
  // Index 0 is standard output and index 1 standard error, matching the order of the poll entries
  // in RunPiped. When merged, index 1 stays empty.
  std::string text[2];
  int status = 0;
  bool timedOut = false;
};

// Runs a program to its end with input on standard input; merge sends standard error into the
// standard-output pipe.
pellmor::Expected<Ran> RunPiped(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workDir, std::chrono::milliseconds limit, const std::string& input,
                                bool merge, const std::optional<std::vector<std::string>>& env = std::nullopt) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  Pipe in, out, err;
  if (!in.ok() || !out.ok() || !err.ok()) return Fail(std::string("pipe: ") + std::strerror(errno));
  // Merged output uses one pipe for both streams, which keeps the pieces in the order the program
  // wrote them.
  auto pid = Spawn(program, args, workDir, in.read, out.write, merge ? out.write : err.write, env);
  if (!pid) return tl::unexpected(pid.error());
  in.CloseRead();
  // End-of-file arrives only when every write end is closed, so our copies must go or the read
  // loop would run until the limit.
  out.CloseWrite();
  err.CloseWrite();
  WriteAll(in.write, input);
  in.CloseWrite();
  Ran ran;
  // poll skips entries with a negative descriptor. This disables the second one when merging, and
  // later each stream that has ended.
  pollfd fds[2] = {{out.read, POLLIN, 0}, {merge ? -1 : err.read, POLLIN, 0}};
  // The loop waits for the streams to end, not for the process. A descendant that inherited them
  // keeps it running until the limit even after the program itself has exited.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ran.timedOut = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, including a hang-up without POLLIN; the read then returns 0 and
      // retires the stream.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0)
        ran.text[i].append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        fds[i].fd = -1;
    }
  }
  // The kill must precede waitpid, which has no limit of its own.
  if (ran.timedOut) ::kill(*pid, SIGKILL);
  while (::waitpid(*pid, &ran.status, 0) < 0 && errno == EINTR) {
  }
  return ran;
}

bool ExitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Expects the status of a process that has ended without success; a signal is named, otherwise the
// exit code is given.
std::string EndText(int status) {
  if (WIFSIGNALED(status)) return fmt::format("被信号 {} 终止", strsignal(WTERMSIG(status)));
  return fmt::format("以退出码 {} 结束", WEXITSTATUS(status));
}

}  // namespace

pellmor::Expected<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit, const std::string& input) {
  auto ran = RunPiped(program, args, "", limit, input, false);
  if (!ran) return tl::unexpected(ran.error());
  if (ran->timedOut) return Fail(fmt::format("程序 {} 超时未结束", program));
  if (!ExitedCleanly(ran->status)) {
    // The program's own error output is preferred as the reason; the exit code or signal is used
    // only when it wrote nothing but white space there.
    std::string why = pellmor::Trim(ran->text[1]);
    return Fail(why.empty() ? fmt::format("程序 {} {}", program, EndText(ran->status)) : why);
  }
  return std::move(ran->text[0]);
}

Captured RunCaptured(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                     std::chrono::milliseconds limit, const std::optional<std::vector<std::string>>& env) {
  auto ran = RunPiped(program, args, workDir, limit, "", true, env);
  if (!ran) return {"", tl::unexpected(ran.error())};
  // The output is kept whatever the status says, so a caller can show what a failed or timed-out
  // program printed.
  Captured c{std::move(ran->text[0]), {}};
  if (ran->timedOut)
    c.status = Fail(fmt::format("程序 {} 超时未结束", program));
  else if (!ExitedCleanly(ran->status))
    c.status = Fail(EndText(ran->status));
  return c;
}

pellmor::Expected<std::unique_ptr<Child>> Child::Start(const std::string& program, const std::vector<std::string>& args,
                                                       const std::vector<std::string>& env) {
  Pipe out;
  if (!out.ok()) return Fail(std::string("pipe: ") + std::strerror(errno));
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return Fail(std::string("open /dev/null: ") + std::strerror(errno));
  auto pid = Spawn(program, args, "", devNull, out.write, out.write, CleanEnvironment(env));
  ::close(devNull);
  if (!pid) return tl::unexpected(pid.error());
  out.CloseWrite();
  std::unique_ptr<Child> child(new Child(*pid, out.read));
  // The Child now owns the read end. Setting -1 keeps the Pipe's destructor from closing it.
  out.read = -1;
  return child;
}

// Polling also collects the child. Once that is done the kernel may reuse the id, so reaped_ keeps
// later calls from waiting for or signalling a foreign process. ECHILD means nothing is left to
// wait for.
bool Child::Running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return !reaped_;
}

void Child::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  // Gives the program up to 200 × 10 ms, about 2 seconds, to end after SIGTERM before SIGKILL
  // follows. Each Running call also reaps it if it has ended.
  for (int i = 0; i < 200 && Running(); ++i) ::usleep(10 * 1000);
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
}

// Appends at most 4096 bytes per call. True means that more may come, even if nothing arrived
// within the wait; false means end of stream or a real read error, so a reading loop can stop.
bool Child::ReadOutput(std::string& into, std::chrono::milliseconds wait) {
  pollfd p{out_, POLLIN, 0};
  int n = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  char buf[4096];
  ssize_t got = ::read(out_, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  into.append(buf, static_cast<size_t>(got));
  return true;
}

Child::~Child() {
  // Stopping comes before the close, so the program still has a reader for its pipe while it shuts
  // down.
  Stop();
  if (out_ >= 0) ::close(out_);
}

bool ProcessAlive(int pid) {
  // Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
  // else. Ids of 0 and below address groups of processes and are refused.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The state follows the command name, which is in parentheses and may hold anything.
  auto paren = stat.rfind(')');
  // For "42 (a) b) S 1" the last parenthesis is followed by a space and the state "S", hence the
  // offset of 2. Zombies (Z) and dead processes (X) count as not alive.
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

namespace {

// Why a watched program ended with the status: xdg-open's documented statuses in words, any
// other status by number.
std::string EndedText(const std::string& program, int status) {
  // The numbers have these meanings only for xdg-open, so the program is checked first, by its
  // base name.
  if (BaseName(program) == "xdg-open") {
    switch (status) {
      case 1:
        return "打开方式的参数有误（xdg-open 状态 1）";
      case 2:
        return "文件或文件夹不存在（xdg-open 状态 2）";
      case 3:
        return "系统中没有能打开它的程序，请安装文件管理器或浏览器，或用 xdg-mime 设置默认程序（xdg-open 状态 3）";
      case 4:
        return "打开它的程序运行失败（xdg-open 状态 4）";
      default:
        break;
    }
  }
  return fmt::format("{} 异常退出（状态 {}）", BaseName(program), status);
}

}  // namespace

Status StartConfirmed(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                      const std::optional<std::vector<std::string>>& env) {
  auto ended = WatchQuiet(program, args, workDir, kOpenerWatch, env);
  if (!ended) return tl::unexpected(ended.error());
  // The outer value says that the program started, the inner one that it ended. Still running and
  // ended with 0 both count as success.
  if (*ended && **ended != 0) return Fail(EndedText(program, **ended));
  return {};
}

Status OpenWithDesktop(const std::string& target) {
  // gio is tried only when xdg-open is not installed, not when xdg-open fails. With neither
  // present the message asks for xdg-open's package.
  Status opened = OnPath("xdg-open") ? StartConfirmed("xdg-open", {target}, "")
                  : OnPath("gio")    ? StartConfirmed("gio", {"open", target}, "")
                                     : Fail(MissingProgramText("xdg-open"));
  if (!opened) return Fail(fmt::format("无法打开 {}：{}", target, opened.error().message));
  return {};
}

namespace {

// file:// URI of an absolute path; every byte but unreserved ones and "/" percent-encoded, so the
// URI also stands safely inside a quoted D-Bus text argument.
std::string FileURI(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Asks the session's file manager to show the file selected; false when no service answered.
bool ShowItemOverDBus(const std::string& file) {
  // A missing service answers at once; the limit only covers a bus that hangs.
  constexpr std::chrono::seconds kLimit{4};
  const std::string uri = FileURI(file);
  // The first tool found decides; dbus-send is not tried after a failed gdbus call. Both are told
  // to give up after 3 seconds, so normally their own time-out comes before the 4-second limit
  // that kills them.
  if (OnPath("gdbus"))
    return RunForOutput("gdbus",
                        {"call", "--session", "--timeout", "3", "--dest", "org.freedesktop.FileManager1",
                         "--object-path", "/org/freedesktop/FileManager1", "--method",
                         "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""},
                        kLimit)
        .has_value();
  if (OnPath("dbus-send"))
    return RunForOutput("dbus-send",
                        {"--session", "--print-reply", "--reply-timeout=3000", "--dest=org.freedesktop.FileManager1",
                         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                         "array:string:" + uri, "string:"},
                        kLimit)
        .has_value();
  return false;
}

}  // namespace

Status RevealInFileManager(const std::string& file) {
  // Only an absolute path can form the URI. In all other cases, and when no service answers, the
  // containing folder is opened without a selection.
  if (!file.empty() && file[0] == '/' && ShowItemOverDBus(file)) return {};
  return OpenWithDesktop(DirName(file));
}

int ProcessId() { return static_cast<int>(::getpid()); }

namespace {
// The key includes its colon, so it matches a whole field name. atoll skips the white space after
// it, and a missing field gives 0.
long long StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n);
  return 0;
}
}  // namespace

// Counts the bytes the C library's allocator has handed out, not the memory the process occupies.
long long HeapBytes() { return static_cast<long long>(mallinfo2().uordblks); }

int ThreadCount() { return static_cast<int>(StatusField("Threads:")); }

void ShowErrorBox(const std::string& title, const std::string& text) {
  // Written before any check, so the message is not lost when there is no display or no zenity.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return;
  if (!OnPath("zenity")) return;
  pid_t pid = 0;
  std::string t = "--title=" + title, x = "--text=" + text;
  // Without markup, characters such as "<" and "&" in the message are shown as they are.
  const char* argv[] = {"zenity", "--error", "--no-markup", t.c_str(), x.c_str(), nullptr};
  SpawnAttributes attr;
  // The call waits until the user closes the box, so the message stays readable even if the
  // program exits right afterwards.
  if (posix_spawnp(&pid, "zenity", nullptr, attr.get(), const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace platform
