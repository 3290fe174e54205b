#pragma once
// The host and user names a record may hand to a client on a command line: a word that no
// client reads as an option and that no terminal or shell splits or expands again.
#include <string>

#include "common/expected.h"

namespace remote {

// A host name of letters, digits, '.', '-' and '_' (an international name in its "xn--" form),
// an IPv4 address, or an IPv6 address bare or in brackets. Answers the bare form (brackets off).
[[nodiscard]] pellmor::Expected<std::string> CheckHostName(const std::string& host);

// A user name of letters, digits, '.', '-' and '_', not starting with '-'; empty is allowed.
[[nodiscard]] pellmor::Status CheckUserName(const std::string& user);

}  // namespace remote
