#include "remote/tunnel.h"

#include <atomic>
#include <deque>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/net.h"
#include "platform/process.h"
#include "remote/host_names.h"

namespace remote {

using pellmor::Fail;
using Clock = std::chrono::steady_clock;

namespace {

// Covers the connect of every hop (ConnectTimeout below), the login and the forward's start.
constexpr auto kOpenLimit = std::chrono::seconds(45);
// ssh's own lines kept for the messages.
constexpr size_t kKeptLines = 64;

std::string Bracketed(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

// One ssh process and what its output has said so far.
struct Forward {
  std::unique_ptr<platform::Child> child;
  int64_t port = 0;
  std::string password;

  std::mutex mu;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool listening = false;
  bool ended = false;
  int confirmed = 0;
  int refused = 0;
  std::string refusal;
  int users = 0;
  Clock::time_point lastUsed = Clock::now();

  std::atomic<bool> stop{false};
  std::thread reader;

  ~Forward() { close(); }

  // Ends ssh and the reading of its output.
  void close() {
    stop = true;
    if (child) child->Stop();
    if (reader.joinable()) reader.join();
  }

  // Reads ssh's output until it ends (or the forward is closed), noting what the open waits for.
  void read() {
    std::string pending;
    while (!stop) {
      if (!child->ReadOutput(pending, std::chrono::milliseconds(200))) break;
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        note(pellmor::Trim(pending.substr(0, nl)));
        pending.erase(0, nl + 1);
      }
    }
    std::lock_guard lock(mu);
    ended = true;
    changed.notify_all();
  }

  void note(const std::string& line) {
    std::lock_guard lock(mu);
    // Logged once the listener is set up ("Local forwarding listening on" comes before the bind).
    if (line.find("[port listener]") != std::string::npos) listening = true;
    if (line.find(": open confirm") != std::string::npos) ++confirmed;
    if (auto at = line.find(": open failed: "); at != std::string::npos) {
      ++refused;
      refusal = line.substr(at + 15);
    }
    // Debug lines tell the open what happened; the rest (ssh's own errors) go into messages.
    if (!pellmor::StartsWith(line, "debug")) {
      lines.push_back(line);
      if (lines.size() > kKeptLines) lines.pop_front();
    }
    changed.notify_all();
  }

  bool contains(std::string_view text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Why ssh gave up: its last "ssh: …" line (a failed connect, of a jump host too), else its
  // last line.
  std::string lastLine() {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (pellmor::StartsWith(*it, "ssh: ")) return it->substr(5);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (!it->empty()) return *it;
    return "";
  }
};

TunnelLease::TunnelLease(std::shared_ptr<Forward> f) : forward_(std::move(f)) {
  std::lock_guard lock(forward_->mu);
  ++forward_->users;
  forward_->lastUsed = Clock::now();
}

TunnelLease::~TunnelLease() { release(); }

TunnelLease& TunnelLease::operator=(TunnelLease&& other) noexcept {
  if (this != &other) {
    release();
    forward_ = std::move(other.forward_);
  }
  return *this;
}

void TunnelLease::release() {
  if (!forward_) return;
  std::lock_guard lock(forward_->mu);
  --forward_->users;
  forward_->lastUsed = Clock::now();
  forward_.reset();
}

int64_t TunnelLease::Port() const { return forward_ ? forward_->port : 0; }

Tunnels::Tunnels(Options options) : options_(std::move(options)) {
  idleCloser_ = std::thread([this] {
    std::unique_lock lock(idleMu_);
    while (!stopping_) {
      idleCv_.wait_for(lock, std::chrono::seconds(1));
      if (stopping_) break;
      lock.unlock();
      CloseIdle(Clock::now());
      lock.lock();
    }
  });
}

Tunnels::~Tunnels() {
  {
    std::lock_guard lock(idleMu_);
    stopping_ = true;
  }
  idleCv_.notify_all();
  idleCloser_.join();
  CloseAll();
}

namespace {

std::string RouteKey(const TunnelRoute& r) {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", r.via.host, r.via.port, r.via.user, r.alias, r.target, r.targetPort);
}

}  // namespace

pellmor::Expected<TunnelLease> Tunnels::Acquire(const TunnelRoute& route) {
  std::lock_guard lock(mu_);
  const std::string key = RouteKey(route);
  if (auto it = forwards_.find(key); it != forwards_.end()) {
    Forward& f = *it->second;
    bool alive = false;
    {
      std::lock_guard flock(f.mu);
      alive = !f.ended && f.password == route.password;
    }
    // An ended forward (the SSH host restarted, the network went) is opened again, once.
    if (alive && f.child->Running()) return TunnelLease(it->second);
    forwards_.erase(it);
  }
  auto opened = open(route);
  if (!opened) return tl::unexpected(opened.error());
  forwards_[key] = *opened;
  return TunnelLease(*opened);
}

pellmor::Expected<std::shared_ptr<Forward>> Tunnels::open(const TunnelRoute& route) {
  bool portTaken = false;
  auto f = openOnce(route, portTaken);
  // Another program took the chosen port before ssh bound it: once more with another.
  if (!f && portTaken) f = openOnce(route, portTaken);
  return f;
}

pellmor::Expected<std::shared_ptr<Forward>> Tunnels::openOnce(const TunnelRoute& route, bool& portTaken) {
  portTaken = false;
  auto target = CheckHostName(route.target);
  if (!target) return tl::unexpected(target.error());
  if (route.targetPort < 1 || route.targetPort > 65535) return Fail(fmt::format("端口无效: {}", route.targetPort));
  TerminalHost via = route.via;
  via.type = "ssh";
  auto command = ClientCommand(via, ClientTools{}, route.alias);
  if (!command) return tl::unexpected(command.error());
  auto port = platform::FreeLoopbackPort();
  if (!port) return tl::unexpected(port.error());

  std::vector<std::string> args{"-N", "-L",
                                fmt::format("127.0.0.1:{}:{}:{}", *port, Bracketed(*target), route.targetPort), "-o",
                                "ExitOnForwardFailure=yes",
                                // Our own process holds the forward, never a master connection of the user's.
                                "-o", "ControlPath=none", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=15",
                                "-o", "ServerAliveCountMax=3",
                                // The forward's start and each channel's answer are read from these lines.
                                "-o", "LogLevel=DEBUG2"};
  std::vector<std::string> env;
  if (route.password.empty()) {
    args.insert(args.end(), {"-o", "BatchMode=yes"});
  } else {
    if (!options_.askpass) return Fail("无法传递保存的 SSH 密码");
    auto askpass = options_.askpass(route);
    if (!askpass) return tl::unexpected(askpass.error());
    env = std::move(*askpass);
    args.insert(args.end(), {"-o", "NumberOfPasswordPrompts=1"});
  }
  args.insert(args.end(), command->begin() + 1, command->end());

  auto child = platform::Child::Start("ssh", args, env);
  if (!child) return tl::unexpected(child.error());
  auto f = std::make_shared<Forward>();
  f->child = std::move(*child);
  f->port = *port;
  f->password = route.password;
  f->reader = std::thread([raw = f.get()] { raw->read(); });

  const auto deadline = Clock::now() + kOpenLimit;
  const std::string name = route.name.empty() ? route.via.host : route.name;
  std::unique_lock lock(f->mu);
  if (!f->changed.wait_until(lock, deadline, [&] { return f->listening || f->ended; }))
    return Fail(fmt::format("连接 SSH 主机「{}」超时", name));
  if (!f->listening) {
    if (f->contains("REMOTE HOST IDENTIFICATION HAS CHANGED") || f->contains("Host key for"))
      return Fail(fmt::format("SSH 主机「{}」的主机密钥已改变：可能有人冒充该主机，核实后请更新 known_hosts", name));
    if (f->contains("Host key verification failed") || f->contains("host key is known"))
      return Fail(fmt::format("SSH 主机「{}」的主机密钥未知：请先在终端中连接一次并确认密钥", name));
    if (f->contains("Permission denied") || f->contains("Too many authentication failures"))
      return Fail(fmt::format("SSH 主机「{}」拒绝了登录：用户名、密码或密钥不对", name));
    if (f->contains("Address already in use") || f->contains("cannot listen to port")) {
      portTaken = true;
      return Fail(fmt::format("本机端口 {} 已被占用", *port));
    }
    std::string why = f->lastLine();
    return Fail(fmt::format("无法连接 SSH 主机「{}」：{}", name, why.empty() ? "ssh 已退出" : why));
  }

  // The forward listens once the login succeeded; one connection through it shows whether the
  // SSH host reaches the database.
  const int confirmedBefore = f->confirmed, refusedBefore = f->refused;
  lock.unlock();
  auto probe = platform::HeldConnection::Open(fmt::format("127.0.0.1:{}", *port), std::chrono::seconds(5));
  if (!probe) return Fail(fmt::format("无法连接本机转发端口 {}：{}", *port, probe.error().message));
  lock.lock();
  const bool answered = f->changed.wait_until(
      lock, deadline, [&] { return f->confirmed > confirmedBefore || f->refused > refusedBefore || f->ended; });
  const std::string where = fmt::format("{}:{}", Bracketed(*target), route.targetPort);
  if (!answered) return Fail(fmt::format("SSH 主机「{}」连接数据库 {} 超时", name, where));
  if (f->refused > refusedBefore)
    return Fail(fmt::format("SSH 主机「{}」连不上数据库 {}：{}", name, where, f->refusal));
  if (f->confirmed == confirmedBefore) {
    std::string why = f->lastLine();
    return Fail(fmt::format("SSH 主机「{}」的转发已中断：{}", name, why.empty() ? "ssh 已退出" : why));
  }
  return f;
}

void Tunnels::CloseIdle(Clock::time_point now) {
  std::vector<std::shared_ptr<Forward>> closing;
  {
    std::lock_guard lock(mu_);
    for (auto it = forwards_.begin(); it != forwards_.end();) {
      Forward& f = *it->second;
      bool idle = false;
      {
        std::lock_guard flock(f.mu);
        idle = f.users == 0 && now - f.lastUsed >= options_.idle;
      }
      if (idle) {
        closing.push_back(std::move(it->second));
        it = forwards_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Stopped outside the lock: a stop may wait for ssh to end.
  closing.clear();
}

void Tunnels::CloseAll() {
  std::map<std::string, std::shared_ptr<Forward>> closing;
  {
    std::lock_guard lock(mu_);
    closing.swap(forwards_);
  }
  // Held forwards too: at exit nothing may outlive the program.
  for (auto& [key, f] : closing) f->close();
}

size_t Tunnels::OpenCount() {
  std::lock_guard lock(mu_);
  return forwards_.size();
}

}  // namespace remote
