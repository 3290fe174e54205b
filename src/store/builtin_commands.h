#pragma once
// The example commands every store starts with in its favourite commands.
#include <span>
#include <string_view>

namespace store {

struct SeedCmd {
  std::string_view group;
  std::string_view name;
  std::string_view content;  // lines separated by "\n"
};

inline constexpr size_t kBuiltinCommandCount = 32;

// The seeds in the order they are added.
[[nodiscard]] std::span<const SeedCmd> builtinCommandSeeds();

}  // namespace store
