#pragma once
// TCP ports on 127.0.0.1 for the probe tests: one that accepts, one that refuses and one whose
// accept queue is full, so that further connects hang until their time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace remote::testing {

class LoopbackPort {
 public:
  enum class Kind { Listening, Refusing, Full };

  explicit LoopbackPort(Kind kind) {
    fd_ = Bound();
    if (kind == Kind::Listening && ::listen(fd_, 64) != 0) throw std::runtime_error("listen");
    if (kind == Kind::Full) {
      if (::listen(fd_, 0) != 0) throw std::runtime_error("listen");
      // Connections nobody accepts fill the queue; after that the kernel drops new handshakes.
      for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = Address();
        (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(c);
      }
      ::usleep(50 * 1000);
    }
  }
  ~LoopbackPort() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int Port() const { return port_; }

 private:
  // Bound but not listening: a connect to it is refused.
  int Bound() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return fd;
  }
  sockaddr_in Address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    return a;
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace remote::testing
