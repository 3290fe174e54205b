#pragma once
// Starting outside programs and opening things with the desktop's opener.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// Starts a program detached (new session, no waiting). Fails when it cannot be started.
[[nodiscard]] pellmor::Status StartDetached(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& workDir = "");

struct StartOptions {
  std::string workDir;
  // Written to the program's standard input, which is then closed; without it the program
  // shares ours.
  std::optional<std::string> input;
  // "NAME=value" entries added to the cleaned environment (replacing a variable of that name).
  std::vector<std::string> env;
};
// StartDetached that answers the process id. The program is reaped when it ends, so its id never
// names a zombie of ours.
[[nodiscard]] pellmor::Expected<int> Start(const std::string& program, const std::vector<std::string>& args,
                                           const StartOptions& options = {});
// Start for a program started on the user's behalf: standard input, output and error on /dev/null,
// and env ("NAME=value" entries) as its whole environment, or ours minus PELLMOR_* without it.
[[nodiscard]] pellmor::Expected<int> StartQuiet(const std::string& program, const std::vector<std::string>& args,
                                                const std::string& workDir,
                                                const std::optional<std::vector<std::string>>& env = std::nullopt);
// StartQuiet (with our environment minus PELLMOR_*) that then watches the program for up to
// limit: answers its exit status when it ended by then, nothing when it still runs or has
// replaced itself with another program (its command line changed), as a helper that hands over
// to what it started does.
[[nodiscard]] pellmor::Expected<std::optional<int>> StartQuietWatched(const std::string& program,
                                                                      const std::vector<std::string>& args,
                                                                      const std::string& workDir,
                                                                      std::chrono::milliseconds limit);
// Runs a program to its end and answers its standard output. A start failure, an exit status
// other than 0 (the error holds its standard error) and the time limit (the program is killed)
// are errors.
[[nodiscard]] pellmor::Expected<std::string> RunForOutput(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          std::chrono::milliseconds limit,
                                                          const std::string& input = "");
// What a program wrote to standard output and standard error, interleaved as written, and how it
// ended: a start failure, an exit status other than 0 ("exit status N") and the time limit (the
// program is killed) are errors. Standard input is empty; env as for StartQuiet.
struct Captured {
  std::string output;
  pellmor::Status status;
};
[[nodiscard]] Captured RunCaptured(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir, std::chrono::milliseconds limit,
                                   const std::optional<std::vector<std::string>>& env = std::nullopt);
// A program that runs beside this one until it ends or is stopped: standard input on /dev/null,
// standard output and error into one pipe its owner reads (a pipe nobody drains stops the
// program once full). Started in a new session with the cleaned environment plus env
// ("NAME=value" entries). Destroying it stops it (SIGTERM, SIGKILL after 2 s) and reaps it.
class Child {
 public:
  [[nodiscard]] static pellmor::Expected<std::unique_ptr<Child>> Start(const std::string& program,
                                                                       const std::vector<std::string>& args,
                                                                       const std::vector<std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] int Pid() const { return pid_; }
  // Appends what the program wrote within `wait` (nothing when it wrote nothing); false once its
  // output has ended (the program and its children closed it).
  [[nodiscard]] bool ReadOutput(std::string& into, std::chrono::milliseconds wait);
  // Whether it still runs; the first call after its end reaps it.
  [[nodiscard]] bool Running();
  void Stop();

 private:
  Child(int pid, int out) : pid_(pid), out_(out) {}
  int pid_;
  int out_;
  bool reaped_ = false;
};

// The process exists and has not ended (a zombie counts as ended).
[[nodiscard]] bool ProcessAlive(int pid);
// Whether the system runs the file itself: a regular file we may execute (not on a noexec mount)
// that starts as an ELF binary or with "#!". A Windows disk marks every file executable, so the
// bit alone says nothing.
[[nodiscard]] bool IsRunnableFile(const std::string& path);
// Whether a program of that name is found on PATH (or, with a slash, is executable).
[[nodiscard]] bool OnPath(const std::string& program);
// The program's path as found on PATH (a name with a slash as it is, when executable); "" when none.
[[nodiscard]] std::string FindOnPath(const std::string& program);
// This process's environment as "NAME=value" entries.
[[nodiscard]] std::vector<std::string> Environment();
// Opens a folder, file or URL with the desktop's opener (xdg-open, else gio open).
[[nodiscard]] pellmor::Status OpenWithDesktop(const std::string& target);
// Shows a file in the file manager, selected through the desktop's FileManager1 D-Bus service
// when one answers; otherwise opens its folder.
[[nodiscard]] pellmor::Status RevealInFileManager(const std::string& file);
[[nodiscard]] int ProcessId();
// Bytes the allocator has handed out and not yet taken back.
[[nodiscard]] long long HeapBytes();
// Thread count of this process (0 when unknown).
[[nodiscard]] int ThreadCount();
// Shows a modal error message to the user where a desktop is available; always also on stderr.
void ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace platform
