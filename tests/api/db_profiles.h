#pragma once
// A database profile on a server of the test run (scripts/services.sh), as the page saves it.
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace apitest {

inline nlohmann::json TestServerProfile(const std::string& name, const std::string& engine, int port) {
  auto env = [](const char* n) {
    const char* v = std::getenv(n);
    return std::string(v ? v : "");
  };
  return nlohmann::json{{"id", 0},
                        {"name", name},
                        {"engine", engine},
                        {"host", "127.0.0.1"},
                        {"port", port},
                        {"username", env("PELLMOR_TEST_DB_USER")},
                        {"password", env("PELLMOR_TEST_DB_PASSWORD")},
                        {"dbName", env("PELLMOR_TEST_DB_NAME")},
                        {"serverVersion", ""},
                        {"groupName", ""},
                        {"remark", ""},
                        {"updatedAt", ""}};
}

}  // namespace apitest
