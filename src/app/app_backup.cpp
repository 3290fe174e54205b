#include "app/app_backup.h"

#include <ctime>

#include <fmt/format.h>

#include "app/import_file.h"
#include "app/save_dialog.h"
#include "common/text.h"
#include "platform/files.h"
#include "store/backup.h"
#include "store/backup_file.h"

namespace app {

using pellmor::Fail;

namespace {

const std::vector<shell::DialogFilter> kOpenFilters = {{"Pellmor加密备份", "*.pbak"}, {"所有文件", "*.*"}};

std::string minuteStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M", &tm);
  return buf;
}

}  // namespace

Expected<std::string> BackupMethods::ExportModuleBackup(std::string module, std::string password) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto m = store::NormalizeBackupModule(module);
  if (!m) return tl::unexpected(m.error());
  if (pellmor::Trim(password).empty()) return Fail("请设置备份口令");
  auto sealed = app_.withStore([&](store::DB& db) -> Expected<std::string> {
    std::string json;
    {
      auto bundle = store::ExportModuleBundle(db, *m);
      if (!bundle) return tl::unexpected(bundle.error());
      json = store::EncodeModuleBundle(*bundle);
    }
    return store::SealBackup(json, password);
  });
  if (!sealed) return tl::unexpected(sealed.error());

  const std::string label = store::BackupModuleLabel(*m);
  auto path = AskSavePath(app_, "导出" + label + "加密备份", fmt::format("Pellmor-{}-{}.pbak", label, minuteStamp()),
                          "Pellmor加密备份", ".pbak");
  if (!path || path->empty()) return path;
  if (auto w = platform::WriteFileAtomic(*path, *sealed, 0644); !w) return tl::unexpected(w.error());
  return path;
}

Expected<std::string> BackupMethods::ImportModuleBackup(std::string module, std::string password) {
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto m = store::NormalizeBackupModule(module);
  if (!m) return tl::unexpected(m.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("窗口尚未就绪，请稍候再试");
  const std::string label = store::BackupModuleLabel(*m);
  auto picked =
      ctx->Dialog(shell::DialogKind::OpenFile, "导入" + label + "备份（将替换本模块全部数据）", "", kOpenFilters);
  if (!picked) return tl::unexpected(picked.error());
  if (picked->empty() || pellmor::Trim(picked->front()).empty()) return std::string();

  // The file's bytes go as soon as they are opened: a large gallery is held once, not twice.
  auto json = [&]() -> Expected<std::string> {
    auto bytes = readImportFile(picked->front(), static_cast<long long>(store::kMaxBackupBytes));
    if (!bytes) return tl::unexpected(bytes.error());
    return store::OpenBackup(*bytes, password, store::MaxBundleBytes(*m));
  }();
  if (!json) return tl::unexpected(json.error());
  // withStore checks the lock again: the dialog may have stayed open until the program locked.
  auto inserted = app_.withStore([&](store::DB& db) { return store::ImportModuleBundle(db, std::move(*json), *m); });
  if (!inserted) return tl::unexpected(inserted.error());
  if (*m == "launcher") app_.writeLauncherSnapshotEx(true);
  return fmt::format("已导入 {}：{} 条（本模块原有数据已替换）", label, *inserted);
}

void BindBackup(shell::Registry& registry, BackupMethods& m) {
  registry.Bind("ExportModuleBackup", &m, &BackupMethods::ExportModuleBackup);
  registry.Bind("ImportModuleBackup", &m, &BackupMethods::ImportModuleBackup);
}

}  // namespace app
