/*
 * Hands the application's system tool calls straight to the tools namespace, adding no checks or
 * state here.
 */
#include "app/app.h"

namespace app {

std::vector<tools::SystemTool> App::ListSystemTools() { return tools::ListSystemTools(); }

Expected<tools::ToolRunResult> App::RunSystemTool(std::string id) { return tools::RunSystemTool(id); }

Expected<std::string> App::LaunchSystemTool(std::string id) { return tools::LaunchSystemTool(id); }

}  // namespace app
