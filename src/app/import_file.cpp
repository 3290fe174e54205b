#include "app/import_file.h"

namespace app {

namespace {

pellmor::Error refusal(const platform::ReadRefusal& why, const std::string& path, long long limit) {
  switch (why.kind) {
    case platform::ReadRefusal::Kind::Folder:
      return pellmor::Error{"请选择一个文件而不是文件夹：" + path};
    case platform::ReadRefusal::Kind::NotRegular:
      return pellmor::Error{"只能导入普通文件：" + path};
    case platform::ReadRefusal::Kind::TooLarge:
      return pellmor::Error{"文件过大（超过 " + std::to_string(limit >> 20) + " MB），无法导入"};
    case platform::ReadRefusal::Kind::Failed:
      break;
  }
  return pellmor::Error{why.detail};
}

}  // namespace

pellmor::Expected<std::string> readImportFile(const std::string& path, long long limit) {
  auto bytes = platform::ReadRegularFile(path, static_cast<size_t>(limit));
  if (bytes) return std::move(*bytes);
  return tl::unexpected(refusal(bytes.error(), path, limit));
}

pellmor::Expected<platform::FileReader> openImportFile(const std::string& path) {
  auto file = platform::FileReader::Open(path);
  if (file) return std::move(*file);
  return tl::unexpected(refusal(file.error(), path, 0));
}

}  // namespace app
