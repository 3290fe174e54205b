/*
 * Accepts loopback connections on one thread, gathers each request head without blocking, and
 * passes the connection to a callback once the blank line has arrived. Start opens the sockets and
 * runs Loop, where epoll events lead to Accept for new connections and Collect for waiting ones.
 * From there a descriptor leaves the waiting map either through HandOn, which gives it to an
 * HttpConnection, or through Drop, which closes it. The map has no lock: the loop thread alone
 * uses it until Stop has joined that thread.
 */
#include "platform/http_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

using pellmor::Fail;
using Clock = std::chrono::steady_clock;

namespace {

// Enough for many simultaneous calls arriving at once; the kernel clamps it to its own maximum.
constexpr int kListenBacklog = 1024;

// The end time is fixed before the loop, so a wait interrupted by signals does not start over. A
// negative remainder is raised to 0, because poll() takes a negative time-out as "wait for ever".
// True can also mean an error or a hang-up on the descriptor, which the caller's next recv() or
// send() then reports.
bool PollFor(int fd, short events, std::chrono::milliseconds limit) {
  pollfd p{fd, events, 0};
  auto until = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// Answers 0 when the system call fails, for instance for the peer of a connection that is already
// gone.
int PortOf(int fd, bool peer) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return rc == 0 ? ntohs(addr.sin_port) : 0;
}

std::string PlainAnswer(int status, const char* reason, const std::string& text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nX-Content-Type-Options: nosniff\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

}  // namespace

// The connection owns its descriptor, so a value taken from Fd() must not be used after this.
HttpConnection::~HttpConnection() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

bool HttpConnection::WaitReadable(std::chrono::milliseconds limit) const {
  return offset_ < buffered_.size() || PollFor(fd_, POLLIN, limit);
}

bool HttpConnection::WaitWritable(std::chrono::milliseconds limit) const { return PollFor(fd_, POLLOUT, limit); }

// Buffered bytes and socket bytes are not mixed in one call: with 100 bytes buffered, 90 of them
// consumed and a size of 50, this answers 10 and the next call goes to the socket.
long HttpConnection::Read(char* buf, size_t size, std::chrono::milliseconds limit) {
  if (offset_ < buffered_.size()) {
    size_t n = std::min(size, buffered_.size() - offset_);
    std::memcpy(buf, buffered_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }
  for (;;) {
    ssize_t r = ::recv(fd_, buf, size, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty socket ends up here; the limit applies to each
    // wait, not to the whole call.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && PollFor(fd_, POLLIN, limit)) continue;
    return -1;
  }
}

long HttpConnection::Write(const char* buf, size_t size, std::chrono::milliseconds limit) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    ssize_t r = ::send(fd_, buf, size, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && PollFor(fd_, POLLOUT, limit)) continue;
    return -1;
  }
}

int HttpConnection::PeerPort() const { return PortOf(fd_, true); }
int HttpConnection::LocalPort() const { return PortOf(fd_, false); }

struct HttpFront::Impl {
  struct Waiting {
    std::string buf;
    // How much of buf has been searched for the end of the head and had its newlines counted.
    size_t scanned = 0;
    size_t lines = 0;
    // Set once at accept and not moved by arriving bytes, so sending slowly gains no time. As the
    // allowance is the same for each connection, the earliest deadline also marks the longest
    // waiter.
    Clock::time_point deadline;
  };

  HttpFrontLimits limits;
  Ready ready;
  int listenFd = -1, epollFd = -1, wakeFd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::unordered_map<int, Waiting> waiting;

  void Loop() {
    std::vector<epoll_event> events(64);
    while (!stopping) {
      // The 200 ms time-out lets ExpireLate run even when no descriptor has anything to report.
      int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 200);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listenFd) {
          Accept();
        } else if (fd != wakeFd) {
          Collect(fd);
        }
      }
      ExpireLate();
    }
  }

  void Accept() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors: make room by giving up the longest waiter.
        if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) DropOldest();
        // The listening socket is watched level-triggered, so connections still queued are
        // reported again by the next epoll_wait.
        return;
      }
      int one = 1;
      // Headers and body leave in separate writes: never hold the second for the peer's acknowledgement.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Room is made before the new entry goes in, which keeps the map within maxWaiting; the
      // limit must be at least 1 for there to be an entry to drop.
      if (waiting.size() >= limits.maxWaiting) DropOldest();
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      waiting[fd].deadline = Clock::now() + limits.headTimeout;
    }
  }

  void Collect(int fd) {
    auto it = waiting.find(fd);
    // An earlier event of the same batch may have dropped this descriptor already, as Accept does
    // when it makes room.
    if (it == waiting.end()) return;
    Waiting& w = it->second;
    char chunk[8192];
    for (;;) {
      // Never more than one byte past the limit: what follows the head is the body's business.
      size_t room = limits.maxHeadBytes + 1 - w.buf.size();
      // room is at least 1, since a buffer past the limit was dropped in the round before. A size
      // of 0 would make recv() answer 0, which reads as a closed connection.
      ssize_t r = ::recv(fd, chunk, std::min(sizeof chunk, room), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (r <= 0) return Drop(fd, "");
      w.buf.append(chunk, static_cast<size_t>(r));
      // The blank line can be split between two reads, so the search steps back three bytes: if 10
      // scanned bytes end in "\r\n\r", it starts again at 7.
      size_t from = w.scanned >= 3 ? w.scanned - 3 : 0;
      size_t end = w.buf.find("\r\n\r\n", from);
      w.lines += static_cast<size_t>(std::count(w.buf.begin() + static_cast<long>(w.scanned), w.buf.end(), '\n'));
      w.scanned = w.buf.size();
      if (end != std::string::npos) {
        // Lines of the head: the request line, the header lines, the blank line.
        size_t headerLines =
            static_cast<size_t>(std::count(w.buf.begin(), w.buf.begin() + static_cast<long>(end), '\n'));
        // end is where the last header line's own "\r\n" begins, so that newline is not counted: a
        // request line and two headers give 2. The 4 adds the closing "\r\n\r\n" to the size.
        if (end + 4 > limits.maxHeadBytes || headerLines > limits.maxHeaderLines) return Drop(fd, TooLarge());
        return HandOn(fd);
      }
      // The head is still incomplete here, and the extra 1 allows for the request line's newline.
      if (w.buf.size() > limits.maxHeadBytes || w.lines > limits.maxHeaderLines + 1) return Drop(fd, TooLarge());
    }
  }

  static std::string TooLarge() {
    return PlainAnswer(431, "Request Header Fields Too Large", "request head too large");
  }

  // The descriptor leaves epoll before the callback gets it, so the loop no longer reads from a
  // connection that now belongs to someone else. Body bytes that came with the head travel along
  // in the buffer.
  void HandOn(int fd) {
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    auto node = waiting.extract(fd);
    ready(std::make_unique<HttpConnection>(fd, std::move(node.mapped().buf)));
  }

  void Drop(int fd, const std::string& answer) {
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    // A single attempt that does not block: a peer that refuses to read must not hold up the
    // thread that serves all the others.
    if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // This destroys the Waiting record, so callers must not touch a reference to it afterwards;
    // Collect returns at once for that reason.
    waiting.erase(fd);
  }

  // The map must not be empty, as the result of min_element is used unchecked.
  void DropOldest() {
    auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                   [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
    Drop(oldest->first, "");
  }

  void ExpireLate() {
    auto now = Clock::now();
    // Gathered first and dropped afterwards, because Drop erases from the map and would invalidate
    // the running iteration.
    std::vector<int> late;
    for (const auto& [fd, w] : waiting)
      if (w.deadline <= now) late.push_back(fd);
    for (int fd : late) Drop(fd, PlainAnswer(408, "Request Timeout", "request head not received in time"));
  }

  // Runs only while no loop thread exists: after a failed Start, or after the join in Stop.
  // Descriptors are set to -1, so a second call does not close a number that has since been
  // reused.
  void CloseAll() {
    for (const auto& [fd, w] : waiting) ::close(fd);
    waiting.clear();
    for (int* fd : {&listenFd, &epollFd, &wakeFd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
};

HttpFront::HttpFront(HttpFrontLimits limits, Ready ready) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->ready = std::move(ready);
}

HttpFront::~HttpFront() { Stop(); }

pellmor::Expected<int> HttpFront::Start(int port) {
  Impl& m = *impl_;
  std::string where = "127.0.0.1:" + std::to_string(port);
  m.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m.listenFd < 0) return Fail("bridge: cannot create a socket: " + std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(m.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m.listenFd, kListenBacklog) != 0) {
    // Saved before CloseAll, whose close() calls may overwrite errno.
    std::string why = std::strerror(errno);
    m.CloseAll();
    return Fail("bridge: cannot bind " + where + ": " + why);
  }
  // For port 0 this is where the port picked by the kernel becomes known.
  int bound = PortOf(m.listenFd, false);
  m.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  m.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m.epollFd < 0 || m.wakeFd < 0) {
    m.CloseAll();
    return Fail("bridge: cannot watch connections");
  }
  for (int fd : {m.listenFd, m.wakeFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(m.epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  // The thread keeps a reference to the Impl, which stays valid because the destructor joins
  // through Stop before impl_ goes.
  m.thread = std::thread([&m] { m.Loop(); });
  return bound;
}

void HttpFront::Stop() {
  Impl& m = *impl_;
  // Covers a front that never started and a repeated call, such as the destructor's after an
  // explicit Stop. Must not be called from the ready callback, where the thread would be joining
  // itself.
  if (!m.thread.joinable()) return;
  m.stopping = true;
  // An eventfd takes writes of eight bytes, hence the type; the write ends a running epoll_wait at
  // once.
  uint64_t one = 1;
  (void)::write(m.wakeFd, &one, sizeof one);
  m.thread.join();
  m.CloseAll();
}

}  // namespace platform
