/*
 * Opens TCP connections under one deadline and turns failures into short texts. The public
 * functions that dial go through Connected, which splits the address, resolves the host and tries
 * the resolved addresses in order until one connects. The time limit becomes an absolute
 * steady-clock point at the start, so resolving, connecting and the first read draw on the same
 * budget. A connected descriptor passes to the caller, which closes it or puts it into a
 * HeldConnection. FreeLoopbackPort stands apart and uses only a local bind.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

using pellmor::Fail;
using pellmor::Status;
using Clock = std::chrono::steady_clock;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so freeaddrinfo does not see the null
// list of a failed lookup.
struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// "host:port" or "[host]:port" into its parts; false when the text has neither form.
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  // For "[::1]:22" the "]:" is at 4, so the host is the 3 characters from 1, "::1", and the port
  // starts at 6, "22".
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find("]:");
    if (close == std::string::npos) return false;
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
    return true;
  }
  // A bare IPv6 address is refused here: "::1" splits at its last colon into host ":" and port
  // "1", and the colon left in the host gives false.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  return host.find(':') == std::string::npos;
}

std::string Lowered(const char* text) {
  std::string s = text;
  // tolower is undefined for negative values, hence the cast through unsigned char.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

struct Lookup {
  int rc = 0;
  AddrList list;
};

Lookup Resolve(const std::string& host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV accepts only a number as port, so a service name such as "http" is an error.
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* out = nullptr;
  Lookup r;
  r.rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &out);
  r.list.reset(r.rc == 0 ? out : nullptr);
  return r;
}

// Name resolution has no time-out of its own: a name that is not a literal address is resolved
// on a helper thread, which is left to finish on its own when the deadline passes first.
std::optional<Lookup> ResolveBefore(const std::string& host, const std::string& port, Clock::time_point deadline) {
  Lookup literal = Resolve(host, port, AI_NUMERICHOST);
  // EAI_NONAME means the host is not a literal address. Any other result, success or failure, is
  // final and needs no thread.
  if (literal.rc != EAI_NONAME) return literal;
  // The task holds its own copies of host and port because it may outlive this call.
  std::packaged_task<Lookup()> task([host, port] { return Resolve(host, port, 0); });
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  // The future comes from a packaged_task, so dropping it on time-out does not block, unlike one
  // from std::async.
  if (result.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// 0 on success, else the errno of the failed connect; ETIMEDOUT when the deadline passed. With
// keep, a connected socket is handed over there instead of being closed.
int ConnectOne(const addrinfo& ai, Clock::time_point deadline, int* keep = nullptr) {
  // With a non-blocking socket connect returns at once, and the waiting happens in poll, where the
  // deadline can bound it.
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    err = errno;
    // An interrupted connect goes on in the background just like one in progress, so both wait for
    // the socket to become writable.
    while (err == EINPROGRESS || err == EINTR) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        err = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n == 0 ? ETIMEDOUT : errno;
        break;
      }
      socklen_t len = sizeof err;
      // SO_ERROR replaces err with the outcome of the connect: 0 ends the loop as success, another
      // value as that failure.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  if (err == 0 && keep) {
    *keep = fd;
    return 0;
  }
  ::close(fd);
  return err;
}

// The address's first reachable socket, connected before the deadline.
pellmor::Expected<int> Connected(const std::string& address, Clock::time_point deadline) {
  std::string host, port;
  if (!SplitHostPort(address, host, port)) return Fail("dial tcp: address " + address + ": missing port in address");
  auto found = ResolveBefore(host, port, deadline);
  if (!found) return Fail("dial tcp " + address + ": i/o timeout");
  if (found->rc != 0) {
    std::string reason = found->rc == EAI_NONAME ? "no such host" : Lowered(gai_strerror(found->rc));
    return Fail("dial tcp: lookup " + host + ": " + reason);
  }
  // This start value makes a deadline that passed during resolution read as a time-out, though no
  // address was tried.
  int err = ETIMEDOUT;
  for (const addrinfo* ai = found->list.get(); ai; ai = ai->ai_next) {
    if (Clock::now() >= deadline) break;
    int fd = -1;
    err = ConnectOne(*ai, deadline, &fd);
    if (err == 0) return fd;
  }
  if (err == ETIMEDOUT) return Fail("dial tcp " + address + ": i/o timeout");
  return Fail("dial tcp " + address + ": connect: " + Lowered(std::strerror(err)));
}

}  // namespace

Status TcpDial(const std::string& address, std::chrono::milliseconds timeout) {
  auto fd = Connected(address, Clock::now() + timeout);
  if (!fd) return tl::unexpected(fd.error());
  ::close(*fd);
  return {};
}

pellmor::Expected<std::string> TcpFirstBytes(const std::string& address, size_t max,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto fd = Connected(address, deadline);
  if (!fd) return tl::unexpected(fd.error());
  std::string out(max, '\0');
  ssize_t n = -1;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{*fd, POLLIN, 0};
    if (left <= 0) break;
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // A single read takes whatever has arrived, up to max; 0 means the server closed, which gives
    // an empty string.
    n = ::read(*fd, out.data(), max);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(*fd);
  if (n < 0) return Fail("read tcp " + address + ": i/o timeout");
  out.resize(static_cast<size_t>(n));
  return out;
}

// Binds with port 0, so the kernel picks a free port, and getsockname reads it back. The socket is
// closed before the return, so the port is not reserved.
pellmor::Expected<int> FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // errno is saved first because close may change it.
    int err = errno;
    ::close(fd);
    return Fail(std::string("bind 127.0.0.1: ") + std::strerror(err));
  }
  ::close(fd);
  return static_cast<int>(ntohs(a.sin_port));
}

pellmor::Expected<HeldConnection> HeldConnection::Open(const std::string& address, std::chrono::milliseconds timeout) {
  auto fd = Connected(address, Clock::now() + timeout);
  if (!fd) return tl::unexpected(fd.error());
  // The object now owns the descriptor. A move leaves -1 in the source, so only the last holder
  // closes it.
  return HeldConnection(*fd);
}

HeldConnection::~HeldConnection() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
