#include "app/save_dialog.h"

#include "common/text.h"

namespace app {

Expected<std::string> AskSavePath(App& app, const std::string& title, const std::string& defaultName,
                                  const std::string& label, std::string_view ext) {
  auto ctx = app.ctx();
  if (!ctx) return pellmor::Fail("窗口尚未就绪，请稍候再试");
  auto picked = ctx->Dialog(shell::DialogKind::SaveFile, title, defaultName, {{label, "*" + std::string(ext)}});
  if (!picked) return tl::unexpected(picked.error());
  if (picked->empty() || pellmor::Trim(picked->front()).empty()) return std::string();
  const std::string& path = picked->front();
  if (path.size() >= ext.size() &&
      pellmor::EqualsIgnoreCaseAscii(std::string_view(path).substr(path.size() - ext.size()), ext))
    return path;
  return path + std::string(ext);
}

}  // namespace app
