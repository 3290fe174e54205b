// Single-item exports of the vault: pictures and note pages, written into "导出" beside the store.
#include <mutex>

#include "common/text.h"
#include "platform/files.h"
#include "store/vault.h"
#include "store/vault_files.h"

namespace store {

namespace {

// Choosing a free name and writing the file happen under one lock, so two exports of the same
// item at once get two files instead of one overwriting the other.
std::mutex& exportMutex() {
  static std::mutex mu;
  return mu;
}

Expected<std::string> writeExport(DB& db, const std::string& sub, std::string_view name, std::string_view ext,
                                  std::string_view bytes) {
  auto dir = exportSubDir(db, sub);
  if (!dir) return tl::unexpected(dir.error());
  std::lock_guard<std::mutex> lock(exportMutex());
  const std::string path = uniqueExportPath(*dir, SafeFileName(name), ext);
  if (auto w = platform::WriteFileAtomic(path, bytes, 0644); !w) return tl::unexpected(w.error());
  return path;
}

}  // namespace

Expected<std::string> exportSubDir(DB& db, const std::string& sub) {
  const std::string dir = platform::JoinPath(platform::JoinPath(platform::DirName(db.Path()), "导出"), sub);
  if (auto made = platform::MakeDirs(dir, 0755); !made) return tl::unexpected(made.error());
  return dir;
}

Expected<std::string> SaveImageDataURL(DB& db, std::string_view text, std::string_view name) {
  // Decoded before anything is created, so broken data leaves no folder or file behind.
  auto image = decodeImageDataURL(text);
  if (!image) return tl::unexpected(image.error());
  std::string base = pellmor::Trim(name);
  if (base.empty()) base = "图片";
  return writeExport(db, "图片", base, image->extension, image->bytes);
}

Expected<std::string> ExportGalleryImage(DB& db, int64_t id) {
  auto g = GetGalleryImage(db, id);
  if (!g) return tl::unexpected(g.error());
  std::string text = pellmor::Trim(g->Data);
  if (text.empty()) text = pellmor::Trim(g->Thumb);
  return SaveImageDataURL(db, text, g->Name);
}

Expected<std::string> ExportNoteHTML(DB& db, int64_t id) {
  auto n = GetNote(db, id);
  if (!n) return tl::unexpected(n.error());
  const std::string page = BuildNoteExportHTML(n->Name, n->Content, n->GroupName, n->Remark, n->UpdatedAt);
  return writeExport(db, "记事本", n->Name, ".html", page);
}

}  // namespace store
