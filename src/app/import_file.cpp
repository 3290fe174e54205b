#include "app/import_file.h"

#include "platform/files.h"

namespace app {

pellmor::Expected<std::string> readImportFile(const std::string& path, long long limit) {
  const std::string tooLarge = "文件过大（超过 " + std::to_string(limit >> 20) + " MB），无法导入";
  if (platform::IsDirectory(path)) return pellmor::Fail("请选择一个文件而不是文件夹：" + path);
  if (platform::FileSize(path) > limit) return pellmor::Fail(tooLarge);
  auto bytes = platform::ReadFile(path);
  if (!bytes) return tl::unexpected(bytes.error());
  // The file may have grown since its size was read.
  if (static_cast<long long>(bytes->size()) > limit) return pellmor::Fail(tooLarge);
  return bytes;
}

}  // namespace app
