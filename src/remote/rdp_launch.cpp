#include "remote/rdp_launch.h"

#include "common/text.h"
#include "platform/credentials.h"
#include "platform/process.h"
#include "remote/rdp_profile.h"
#include "remote/rdp_window.h"

namespace remote {

namespace {
constexpr char kClient[] = "xfreerdp";
}

pellmor::Expected<int> LaunchRDP(const std::string& host, const std::string& user, const std::string& password,
                                 int64_t port, const std::string& rdpPath, const RdpOptions& o) {
  if (!password.empty()) {
    auto stored = platform::StoreCredential("TERMSRV/" + host, user, password);
    if (!stored) return pellmor::Fail("写入凭据失败: " + stored.error().message + " ()");
  }
  std::vector<std::string> args;
  if (NormalizeLaunchMode(o.LaunchMode) == "file" && !pellmor::Trim(rdpPath).empty()) {
    // The file comes first: that is where the client looks for a connection file.
    args.push_back(rdpPath);
  } else {
    applyDefaultRdpResources(o);
    args = mstscDirectArgs(host, port, o);
  }
  for (auto& a : rdpResourceArgs(o)) args.push_back(std::move(a));
  // "/u:" keeps the user name a value of its own option, whatever it holds.
  if (!user.empty()) args.push_back("/u:" + user);
  platform::StartOptions start;
  if (!password.empty()) {
    args.push_back("/from-stdin:force");
    start.input = password + "\n";
  }
  auto pid = platform::Start(kClient, args, start);
  if (!pid) return pid;
  const std::string mode = pellmor::ToLowerAscii(pellmor::Trim(o.RdpMode));
  if (mode.empty() || mode == "window") pinRDPWindowFlushTopLeftHost(*pid, host, o.RdpWidth, o.RdpHeight);
  return pid;
}

}  // namespace remote
