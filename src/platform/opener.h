#pragma once
// Starting a desktop program or opener and confirming that it did not fail at once (defined with
// the other starts in process.cpp).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// How long a started opener or desktop program is watched: one that still runs by then has handed
// over or shows its window, and counts as started.
inline constexpr std::chrono::milliseconds kOpenerWatch{2000};

// StartQuiet, then the program is watched for kOpenerWatch (see StartQuietWatched): a start
// failure or an end with a status other than 0 within that time is the error, in the user's
// words (what xdg-open's statuses mean included). OpenWithDesktop starts its opener this way and
// answers "无法打开 <target>：<why>".
[[nodiscard]] pellmor::Status StartConfirmed(const std::string& program, const std::vector<std::string>& args,
                                             const std::string& workDir,
                                             const std::optional<std::vector<std::string>>& env = std::nullopt);

}  // namespace platform
