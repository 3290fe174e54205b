#pragma once
// The expected session files beside the remote tests.
#include <filesystem>
#include <string>

#include "unit/store/store_fixture.h"

namespace remote::testing {

inline std::string Golden(const std::string& name) {
  return store::testing::ReadFile(std::filesystem::path(PELLMOR_TEST_DATA) / "golden" / name);
}

}  // namespace remote::testing
