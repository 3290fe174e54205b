#include "shell/registry.h"

#include <exception>

namespace shell {

void Registry::BindRaw(const std::string& name, Handler handler) {
  std::unique_lock lock(mu_);
  handlers_[name] = std::move(handler);
}

CallResult Registry::Call(const std::string& name, const json& args) const {
  Handler h;
  {
    std::shared_lock lock(mu_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return {false, nullptr, fmt::format("unknown method: {}", name), {}};
    h = it->second;
  }
  // A method must not take the process down with it; a stray exception becomes its error.
  try {
    return h(args);
  } catch (const std::exception& e) {
    return {false, nullptr, fmt::format("{}: internal error: {}", name, e.what()), {}};
  } catch (...) {
    return {false, nullptr, fmt::format("{}: internal error", name), {}};
  }
}

}  // namespace shell
