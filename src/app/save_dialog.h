#pragma once
// The save-file dialog of the page's exports (module backups, CSV files).
#include <string>
#include <string_view>

#include "app/app.h"
#include "common/expected.h"

namespace app {

// Asks where to save, suggesting defaultName; the path chosen, with ext (".csv") added when it
// does not end so, or "" when the dialog was cancelled. Only files of ext are offered, under label.
[[nodiscard]] Expected<std::string> AskSavePath(App& app, const std::string& title, const std::string& defaultName,
                                                const std::string& label, std::string_view ext);

}  // namespace app
