#include "app/import_file.h"

#include "platform/files.h"

namespace app {

namespace {
constexpr long long kMaxImportFileBytes = 64LL << 20;
}  // namespace

pellmor::Expected<std::string> readImportFile(const std::string& path) {
  if (platform::IsDirectory(path)) return pellmor::Fail("请选择一个文件而不是文件夹：" + path);
  if (platform::FileSize(path) > kMaxImportFileBytes) return pellmor::Fail("文件过大（超过 64 MB），无法导入");
  auto bytes = platform::ReadFile(path);
  if (!bytes) return tl::unexpected(bytes.error());
  // The file may have grown since its size was read.
  if (static_cast<long long>(bytes->size()) > kMaxImportFileBytes)
    return pellmor::Fail("文件过大（超过 64 MB），无法导入");
  return bytes;
}

}  // namespace app
