// What the benchmarks that drive the real binary share: a bridge call and a figure of a process.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "binary.h"

namespace bench {

inline nlohmann::json Call(httplib::Client& c, const std::string& method,
                           nlohmann::json args = nlohmann::json::array()) {
  nlohmann::json body{{"method", method}, {"args", std::move(args)}};
  auto res = c.Post("/api/call", {{"X-Pellmor-Token", kToken}}, body.dump(), "application/json");
  if (!res || res->status != 200) return nlohmann::json{{"ok", false}};
  return nlohmann::json::parse(res->body, nullptr, false);
}

// A line of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); -1 when the process is gone.
inline long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

}  // namespace bench
