#pragma once
// Reachability of a host: one TCP connect with a time-out.
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace remote {

struct Result {
  int64_t ID = 0;  // set by the caller
  bool Online = false;
  int64_t Latency = 0;  // ms: the connect time when online, the time-out when not, 0 for no host
  std::string Message;  // "ok", "主机为空" or the connect error
};

void to_json(nlohmann::json& j, const Result& r);

// Never fails: an empty host, a refused or timed-out connect are offline results. A port ≤ 0 is
// 22; a host with a colon is an IPv6 literal and bracketed; a time-out ≤ 0 is 1.5 s.
[[nodiscard]] Result CheckTCP(const std::string& host, int64_t port, std::chrono::nanoseconds timeout);

}  // namespace remote
