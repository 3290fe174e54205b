#pragma once
// Lenient readers of a record's fields from the page's JSON: a missing key or a value of the
// wrong type reads as the zero value instead of failing the whole call.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pellmor {

// Integers; a JavaScript number may arrive as 3.0; a boolean reads as 0 or 1.
[[nodiscard]] int64_t JsonInt(const nlohmann::json& j, const char* key);
[[nodiscard]] std::string JsonText(const nlohmann::json& j, const char* key);
// Booleans; a number reads as true when it is not 0.
[[nodiscard]] bool JsonBool(const nlohmann::json& j, const char* key);

}  // namespace pellmor
