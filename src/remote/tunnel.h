#pragma once
// Local forwards through a saved SSH host, run by the system's ssh client so that the user's own
// configuration, keys, agent and known_hosts apply. One forward per route serves every call that
// needs it; a forward nobody holds closes after the idle time, and all close with their owner.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/expected.h"
#include "remote/terminal.h"

namespace remote {

struct TunnelRoute {
  // The saved host as the messages name it, and what ssh needs of it (type "ssh").
  std::string name;
  TerminalHost via;
  std::string alias;
  // The saved password ("" for none): handed to ssh only through the askpass environment.
  std::string password;
  // The database's address as the SSH host sees it.
  std::string target;
  int64_t targetPort = 0;
};

struct Forward;

// Keeps its forward open while held.
class TunnelLease {
 public:
  TunnelLease() = default;
  explicit TunnelLease(std::shared_ptr<Forward> f);
  ~TunnelLease();
  TunnelLease(TunnelLease&& other) noexcept = default;
  TunnelLease& operator=(TunnelLease&& other) noexcept;
  TunnelLease(const TunnelLease&) = delete;
  TunnelLease& operator=(const TunnelLease&) = delete;

  // The loopback port the forward listens on.
  [[nodiscard]] int64_t Port() const;

 private:
  void release();
  std::shared_ptr<Forward> forward_;
};

class Tunnels {
 public:
  // The environment entries that let ssh fetch the saved password once; asked only when a
  // forward with a password is really started.
  using AskpassEnvironment = std::function<pellmor::Expected<std::vector<std::string>>(const TunnelRoute&)>;
  struct Options {
    AskpassEnvironment askpass;
    std::chrono::milliseconds idle = std::chrono::seconds(60);
  };

  explicit Tunnels(Options options);
  ~Tunnels();
  Tunnels(const Tunnels&) = delete;
  Tunnels& operator=(const Tunnels&) = delete;

  // The route's forward: the open one, or a new one when there is none or it has ended (opened
  // once; a failure is the answer). Errors say in the user's words whether the host key is
  // unknown or changed, the login was refused, the SSH host cannot be reached, or the SSH host
  // cannot reach the database.
  [[nodiscard]] pellmor::Expected<TunnelLease> Acquire(const TunnelRoute& route);
  // Closes the forwards nobody holds whose last use is the idle time or longer before now.
  void CloseIdle(std::chrono::steady_clock::time_point now);
  void CloseAll();
  // The forwards open now.
  [[nodiscard]] size_t OpenCount();

 private:
  pellmor::Expected<std::shared_ptr<Forward>> open(const TunnelRoute& route);
  pellmor::Expected<std::shared_ptr<Forward>> openOnce(const TunnelRoute& route, bool& portTaken);

  Options options_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Forward>> forwards_;
  std::mutex idleMu_;
  std::condition_variable idleCv_;
  bool stopping_ = false;
  std::thread idleCloser_;
};

}  // namespace remote
