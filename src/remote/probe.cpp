#include "remote/probe.h"

#include <nlohmann/json.hpp>

#include "platform/net.h"

namespace remote {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

void to_json(nlohmann::json& j, const Result& r) {
  j = nlohmann::json{{"id", r.ID}, {"online", r.Online}, {"latencyMs", r.Latency}, {"message", r.Message}};
}

Result CheckTCP(const std::string& host, int64_t port, std::chrono::nanoseconds timeout) {
  Result r;
  if (host.empty()) {
    r.Message = "主机为空";
    return r;
  }
  if (port <= 0) port = 22;
  std::string address = host.find(':') == std::string::npos ? host + ":" + std::to_string(port)
                                                            : "[" + host + "]:" + std::to_string(port);
  if (timeout <= timeout.zero()) timeout = milliseconds(1500);
  auto limit = duration_cast<milliseconds>(timeout);
  auto start = std::chrono::steady_clock::now();
  auto dialed = platform::TcpDial(address, limit);
  if (!dialed) {
    r.Latency = limit.count();
    r.Message = dialed.error().message;
    return r;
  }
  r.Online = true;
  r.Latency = duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
  r.Message = "ok";
  return r;
}

}  // namespace remote
