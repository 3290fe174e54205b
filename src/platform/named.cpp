/*
 * Lets processes that share a runtime folder find each other by name, through a locked file and a
 * datagram socket. NamedMutex rests on flock(), which the kernel releases when the holder ends, so
 * a lock file left behind does not count as held. NamedEvent has one process bind a socket and
 * Wait on it, while others call Pulse without keeping any object.
 */
#include "platform/named.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/unix_address.h"

namespace platform {

namespace {
// Empty when the runtime folder cannot be used: no object is then created or reached.
std::string ObjectPath(const std::string& name, const char* suffix) {
  auto dir = RuntimeDir();
  return dir ? JoinPath(*dir, name + suffix) : "";
}
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, State* state) {
  std::string path = ObjectPath(name, ".lock");
  // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
  // lock beyond this process's life.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *state = State::Failed;
    return nullptr;
  }
  // Held() takes the lock shared for a moment; a few short retries keep such a probe from passing
  // for a running instance.
  int rc = -1;
  // Five attempts with pauses of 10 ms give a probe about 50 ms to let go.
  for (int attempt = 0; attempt < 5; ++attempt) {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
    if (rc == 0 || errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (rc != 0) {
    *state = (errno == EWOULDBLOCK) ? State::AlreadyExists : State::Failed;
    ::close(fd);
    return nullptr;
  }
  *state = State::Acquired;
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

bool NamedMutex::Held(const std::string& name) {
  std::string path = ObjectPath(name, ".lock");
  // Opened without O_CREAT, so asking about a name does not leave a file behind.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Shared locks get along with each other, so simultaneous probes do not see one another as
  // holders; only the exclusive lock from Create refuses this one.
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Closing releases the lock. The file stays, since removing it could let two processes hold locks
// on different files of the same name.
NamedMutex::~NamedMutex() { ::close(fd_); }

std::unique_ptr<NamedEvent> NamedEvent::CreateWaiter(const std::string& name) {
  std::string path = ObjectPath(name, ".sock");
  sockaddr_un addr;
  if (!FillUnixAddress(path, &addr)) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  ::unlink(path.c_str());
  // bind() refuses a path that exists, even one left by a process long gone, which is why the
  // unlink comes first.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(fd, path));
}

bool NamedEvent::Pulse(const std::string& name) {
  sockaddr_un addr;
  if (!FillUnixAddress(ObjectPath(name, ".sock"), &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  char b = 1;
  // With MSG_DONTWAIT a full queue makes the pulse fail instead of blocking the sender.
  bool ok = ::sendto(fd, &b, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 1;
  ::close(fd);
  return ok;
}

NamedEvent::~NamedEvent() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

// Pulses are not counted: three sent before the call give one true, and the next call waits again.
// A signal that interrupts poll() ends the wait early with false.
bool NamedEvent::Wait(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  int rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (rc <= 0) return false;
  char buf[16];
  bool got = false;
  while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) got = true;
  return got;
}

}  // namespace platform
