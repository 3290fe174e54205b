/*
 * Passes a secret between two processes of one user over a Unix socket, and reads a typed line
 * from the terminal. ServeSecretOnce binds and listens before it returns, then a detached thread
 * takes clients one at a time through ServeOne until one has been sent the whole secret or the
 * lifetime is over. FetchSecret is the other end: it sends the ticket's key and a line feed, then
 * reads until the server closes, which marks the end of the secret.
 */
#include "platform/secret_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/random.h"
#include "platform/unix_address.h"

namespace platform {

using pellmor::Fail;

namespace {

constexpr size_t kMaxSecret = 64 * 1024;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Goes through the whole text even after a difference, so the time taken does not tell how many
// leading characters matched.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The writes go through a volatile pointer because the compiler could otherwise drop them as dead
// stores before clear().
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void SetTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One client: a process of this user that sends the key and a line feed gets the secret.
bool ServeOne(int client, const std::string& key, const std::string& secret) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return false;
  // Clients are served one after another, so one that connects and stays silent must not hold up
  // the rest until the deadline.
  SetTimeouts(client, 2);
  std::string got;
  char c = 0;
  // Reads up to one byte more than the key: with a 64-digit key the 65th byte must be the line
  // feed. A longer line leaves another byte in c and is refused.
  while (got.size() <= key.size()) {
    ssize_t n = ::recv(client, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    got += c;
  }
  if (c != '\n' || !SameText(got, key)) return false;
  return SendAll(client, secret);
}

}  // namespace

pellmor::Expected<SecretTicket> ServeSecretOnce(std::string secret, std::chrono::milliseconds lifetime) {
  auto dir = RuntimeDir();
  if (!dir) return tl::unexpected(dir.error());
  SecretTicket ticket{JoinPath(*dir, "pellmor-askpass-" + Hex(SecureRandomBytes(12)) + ".sock"),
                      Hex(SecureRandomBytes(32))};
  sockaddr_un addr;
  if (!FillUnixAddress(ticket.socketPath, &addr)) return Fail("运行目录路径过长: " + *dir);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  // The mode set before bind is the mode the socket file is created with (less the umask).
  ::fchmod(fd, 0600);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(ticket.socketPath.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(ticket.socketPath.c_str());
    return Fail("socket: " + why);
  }
  auto deadline = std::chrono::steady_clock::now() + lifetime;
  // The thread owns the descriptor, the path and the secret from here on; mutable lets Wipe change
  // its copy.
  std::thread([fd, path = ticket.socketPath, key = ticket.key, secret = std::move(secret), deadline]() mutable {
    for (;;) {
      // Worked out anew each round, so refused clients and interrupted polls do not extend the
      // lifetime.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      bool served = ServeOne(client, key, secret);
      ::close(client);
      // A refused key or a broken send leaves the socket open for another client.
      if (served) break;
    }
    ::unlink(path.c_str());
    ::close(fd);
    Wipe(secret);
  }).detach();
  return ticket;
}

pellmor::Expected<std::string> FetchSecret(const std::string& socketPath, const std::string& key) {
  sockaddr_un addr;
  if (!FillUnixAddress(socketPath, &addr)) return Fail("socket path too long");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  SetTimeouts(fd, 5);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !SendAll(fd, key + "\n")) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return Fail("connect: " + why);
  }
  std::string secret;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    secret.append(buf, static_cast<size_t>(n));
    // Stops a peer that keeps sending; an answer over the limit is rejected below, not cut.
    if (secret.size() > kMaxSecret) break;
  }
  ::close(fd);
  // A refused key or a used-up channel closes without an answer.
  if (secret.empty() || secret.size() > kMaxSecret) return Fail("no answer");
  return secret;
}

namespace {
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

pellmor::Expected<std::string> ReadFromTerminal(const std::string& prompt, bool echo) {
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return Fail("no terminal");
  // An interrupt ends the read (no restart) so that the terminal's echo is put back.
  struct sigaction sa {
  }, old[3];
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) ::sigaction(sigs[i], &sa, &old[i]);
  termios saved{};
  bool restore = false;
  if (!echo && ::tcgetattr(tty, &saved) == 0) {
    termios quiet = saved;
    // ECHONL goes too, since it can echo the line feed even with ECHO off.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    restore = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  bool ended = false;
  char c = 0;
  while (!gInterrupted && line.size() < kMaxSecret) {
    ssize_t n = ::read(tty, &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  // Echo comes back before the old signal handlers do, so a signal in between cannot end the
  // process with a silent terminal. The line feed stands in for the Enter that was not echoed.
  if (restore) {
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
  }
  for (int i = 0; i < 3; ++i) ::sigaction(sigs[i], &old[i], nullptr);
  ::close(tty);
  // Only a line feed completes an answer: an interrupt, end of file or an over-long line discards
  // what was typed.
  if (!ended) {
    Wipe(line);
    return Fail("no answer");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform
