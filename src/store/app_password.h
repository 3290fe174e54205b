#pragma once
// The program password's stored form: a bcrypt hash (cost 10) in the setting appPasswordHash.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace store {

// bcrypt "$2b$10$..." (60 characters) of the untrimmed password; "" for an empty password.
[[nodiscard]] pellmor::Expected<std::string> HashAppPassword(std::string_view password);
// True when the password matches a "$2a$", "$2b$" or "$2y$" hash; false for anything else,
// including texts that are not bcrypt hashes.
[[nodiscard]] bool CheckAppPasswordHash(std::string_view hash, std::string_view password);

}  // namespace store
