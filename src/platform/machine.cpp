/*
 * Answers who and where this process is by asking the system anew on each call, with no state kept
 * between calls.
 */
#include "platform/machine.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/text.h"

namespace platform {

std::string MachineGuid() {
  std::ifstream in("/etc/machine-id", std::ios::binary);
  if (!in) return "";
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return "";
  return pellmor::Trim(buf.str());
}

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  // gethostname() need not terminate a name it had to cut short, so the last byte is set here.
  buf[sizeof buf - 1] = '\0';
  return buf;
}

pellmor::Expected<std::string> CurrentUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() answers -1 when the system names no size; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0) return pellmor::Fail(std::string("user: lookup of the current user failed: ") + std::strerror(rc));
  // A lookup that succeeds without finding an entry leaves rc at 0 and found null, so it needs its
  // own check.
  if (!found || !found->pw_name) return pellmor::Fail("user: unknown userid " + std::to_string(getuid()));
  // Copied, because the name points into buf, which ends with this call.
  return std::string(found->pw_name);
}

std::string CurrentUserSID() { return "S-1-22-1-" + std::to_string(getuid()); }

}  // namespace platform
