#include "app/import_file.h"

#include "platform/files.h"

namespace app {

pellmor::Expected<std::string> readImportFile(const std::string& path, long long limit) {
  auto bytes = platform::ReadRegularFile(path, static_cast<size_t>(limit));
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case platform::ReadRefusal::Kind::Folder:
      return pellmor::Fail("请选择一个文件而不是文件夹：" + path);
    case platform::ReadRefusal::Kind::NotRegular:
      return pellmor::Fail("只能导入普通文件：" + path);
    case platform::ReadRefusal::Kind::TooLarge:
      return pellmor::Fail("文件过大（超过 " + std::to_string(limit >> 20) + " MB），无法导入");
    case platform::ReadRefusal::Kind::Failed:
      break;
  }
  return pellmor::Fail(bytes.error().detail);
}

}  // namespace app
