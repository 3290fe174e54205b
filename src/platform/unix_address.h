#pragma once
// The address of a Unix domain socket at a path, shared by the named objects and the secret channel.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace platform {

// False when the path is empty or too long for sun_path (it would be cut, naming another socket).
inline bool FillUnixAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace platform
