#pragma once
// A loopback HTTP listener that reads each connection's request head itself, on one thread and
// within a size, line and time limit, and hands on only connections whose head has arrived whole.
// A connection that sends nothing, or sends slowly, never holds a worker.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/expected.h"

namespace platform {

// An accepted connection. Reads serve first what the front has already read (the head, and
// whatever came with it), then the socket; every wait is bounded by the given time-out.
class HttpConnection {
 public:
  HttpConnection(int fd, std::string buffered) : fd_(fd), buffered_(std::move(buffered)) {}
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The bytes read so far; they start with the whole request head.
  [[nodiscard]] const std::string& Buffered() const { return buffered_; }
  [[nodiscard]] bool WaitReadable(std::chrono::milliseconds limit) const;
  [[nodiscard]] bool WaitWritable(std::chrono::milliseconds limit) const;
  // Bytes read (0 at the end of the stream), or -1 on an error or when the time-out passed.
  [[nodiscard]] long Read(char* buf, size_t size, std::chrono::milliseconds limit);
  // Bytes written (possibly fewer than asked), or -1.
  [[nodiscard]] long Write(const char* buf, size_t size, std::chrono::milliseconds limit);
  [[nodiscard]] int Fd() const { return fd_; }
  [[nodiscard]] int PeerPort() const;
  [[nodiscard]] int LocalPort() const;

 private:
  int fd_;
  std::string buffered_;
  size_t offset_ = 0;
};

struct HttpFrontLimits {
  size_t maxHeadBytes = 32u << 10;  // request line and headers together
  size_t maxHeaderLines = 100;
  std::chrono::milliseconds headTimeout{5000};  // from accept to the end of the head
  size_t maxWaiting = 512;                      // beyond this the longest-waiting connection is dropped
};

class HttpFront {
 public:
  // Called on the front's thread for every complete head; must return quickly.
  using Ready = std::function<void(std::unique_ptr<HttpConnection>)>;

  HttpFront(HttpFrontLimits limits, Ready ready);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds 127.0.0.1:port (0: any free port) with a long listen queue and starts the front's
  // thread; answers the port.
  [[nodiscard]] pellmor::Expected<int> Start(int port);
  // Stops accepting and closes every connection still waiting for its head.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
