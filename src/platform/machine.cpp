#include "platform/machine.h"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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
  buf[sizeof buf - 1] = '\0';
  return buf;
}

}  // namespace platform
