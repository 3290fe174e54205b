#include "app/app.h"

namespace app {

std::vector<launcher::SystemTool> App::ListSystemTools() { return launcher::ListSystemTools(); }

Expected<launcher::ToolRunResult> App::RunSystemTool(std::string id) { return launcher::RunSystemTool(id); }

Expected<std::string> App::LaunchSystemTool(std::string id) { return launcher::LaunchSystemTool(id); }

}  // namespace app
