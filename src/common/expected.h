#pragma once
// The result-or-error type used across module boundaries. Errors carry the exact text the user
// sees; swapping tl::expected for std::expected later is a change of this file only.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace pellmor {

struct Error {
  std::string message;
};

template <class T>
using Expected = tl::expected<T, Error>;
using Status = Expected<void>;

[[nodiscard]] inline tl::unexpected<Error> Fail(std::string message) {
  return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace pellmor
