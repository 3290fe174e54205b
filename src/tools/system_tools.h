#pragma once
// The tools page's fixed set of system tools: network diagnostics whose output is captured and
// shown, and desktop programs (settings, monitors, terminals, accessories) that are opened.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"

namespace tools {

// One program run with its arguments.
struct ToolStep {
  std::string program;
  std::vector<std::string> args;
};

// One way of doing a tool's job on this system: steps run in order (captured tools join their
// outputs with a blank line); usable when every program of the steps and of needs is on PATH.
struct ToolCandidate {
  std::vector<ToolStep> steps;
  std::vector<std::string> needs;
};

// A row of the tool table. The first usable candidate is the one that runs; a tool without one
// is not listed.
struct ToolDef {
  std::string id;
  std::string title;
  std::string group;
  bool capture = false;
  std::vector<ToolCandidate> candidates;
};

struct SystemTool {
  std::string ID;
  std::string Title;
  std::string Group;
  bool Capture = false;
};
void to_json(nlohmann::json& j, const SystemTool& t);

struct ToolRunResult {
  std::string Mode;  // "output" or "launched"
  std::string Message;
  std::string Title;
  std::string Output;
};
void to_json(nlohmann::json& j, const ToolRunResult& r);

// The table in page order.
[[nodiscard]] const std::vector<ToolDef>& SystemToolTable();
// The first candidate whose programs are all on PATH.
[[nodiscard]] std::optional<ToolCandidate> ResolveTool(const ToolDef& tool);
// Console bytes as text: UTF-8 as it is, else GBK, else as it is; CR LF to LF; no trailing LFs.
[[nodiscard]] std::string DecodeToolOutput(std::string_view bytes);

[[nodiscard]] std::vector<SystemTool> ListSystemTools();
[[nodiscard]] pellmor::Expected<ToolRunResult> RunSystemTool(const std::string& id);
// RunSystemTool's output for a captured tool, else its message.
[[nodiscard]] pellmor::Expected<std::string> LaunchSystemTool(const std::string& id);
// Runs one row (captured or opened) with its first usable candidate.
[[nodiscard]] pellmor::Expected<ToolRunResult> RunToolDef(const ToolDef& tool);

}  // namespace tools
