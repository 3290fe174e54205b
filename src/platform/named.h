#pragma once
// Named objects of the logon session: a single-instance mutex and a pulsed event, both living
// as files in the session's runtime folder.
#include <chrono>
#include <memory>
#include <string>

namespace platform {

// flock on "<runtime>/<name>.lock", held while the object lives.
class NamedMutex {
 public:
  enum class State { Acquired, AlreadyExists, Failed };
  // Takes the mutex if free. AlreadyExists when another process holds it.
  static std::unique_ptr<NamedMutex> Create(const std::string& name, State* state);
  // Whether some process holds the mutex now (probed without keeping it).
  [[nodiscard]] static bool Held(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};

// A datagram socket "<runtime>/<name>.sock" bound by the one waiter; a pulse is one datagram.
class NamedEvent {
 public:
  // Binds the socket as the waiter (a stale file is replaced). nullptr on failure.
  static std::unique_ptr<NamedEvent> CreateWaiter(const std::string& name);
  // Sends one pulse to the waiter, if there is one. False when nobody listens.
  static bool Pulse(const std::string& name);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  // Waits up to the limit; true when at least one pulse arrived (all pending pulses are taken).
  bool Wait(std::chrono::milliseconds limit);

 private:
  NamedEvent(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace platform
