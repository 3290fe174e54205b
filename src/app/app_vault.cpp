/*
 * Carries calls on the user's saved records from the shell's registry to the store. The record
 * calls run inside App::withStore, which supplies the database or returns its own error instead.
 * Opening an address takes two steps: the store looks it up, then the shell or the desktop opens
 * it. An import picks a file, reads it, and only then enters the store. BindVault has to run
 * before the registry can reach these methods by name.
 */
#include "app/app_vault.h"

#include <utility>

#include <fmt/format.h>

#include "app/import_file.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/imports.h"
#include "store/record_checks.h"

namespace app {

using pellmor::Fail;

namespace {

// The records before a failing one stay saved: say so, or a second try would import them twice.
pellmor::Error importError(const store::ImportResult& r) {
  // With nothing saved the error passes through unchanged. If record 13 fails after 12 were saved,
  // the message gets a suffix giving 12.
  if (r.saved == 0) return r.status.error();
  return {fmt::format("{}（出错前已导入 {} 条）", r.status.error().message, r.saved)};
}

}  // namespace

Expected<std::vector<store::Favorite>> VaultMethods::ListFavorites() {
  return app_.withStore([&](store::DB& db) { return store::ListFavorites(db); });
}
Expected<int64_t> VaultMethods::SaveFavorite(store::Favorite f) {
  // The name is checked before the store is asked for, so a rejected one never reaches the
  // database. The other saves of named records follow the same order.
  if (auto s = store::CheckRecordName(f.Name); !s) return tl::unexpected(s.error());
  // The record is moved into the store call, so this lambda is good for a single run.
  return app_.withStore([&](store::DB& db) { return store::SaveFavorite(db, std::move(f)); });
}
Status VaultMethods::DeleteFavorite(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteFavorite(db, id); });
}

Expected<std::vector<store::Note>> VaultMethods::ListNotes() {
  return app_.withStore([&](store::DB& db) { return store::ListNotes(db); });
}
Expected<int64_t> VaultMethods::SaveNote(store::Note n) {
  if (auto s = store::CheckRecordName(n.Name); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) { return store::SaveNote(db, std::move(n)); });
}
Status VaultMethods::DeleteNote(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteNote(db, id); });
}
Expected<std::string> VaultMethods::ExportNoteHTML(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::ExportNoteHTML(db, id); });
}

Expected<std::vector<store::GalleryImage>> VaultMethods::ListGalleryImages() {
  return app_.withStore([&](store::DB& db) { return store::ListGalleryImages(db); });
}
Expected<store::GalleryImage> VaultMethods::GetGalleryImage(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::GetGalleryImage(db, id); });
}
Expected<int64_t> VaultMethods::SaveGalleryImage(store::GalleryImage g) {
  if (auto s = store::CheckRecordName(g.Name); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) -> Expected<int64_t> {
    // An ID of 0 marks a new picture, which needs data. An existing one may come with blank data
    // and is passed on for the store to handle.
    if (g.ID == 0 && pellmor::Trim(g.Data).empty()) return Fail("图片数据为空");
    return store::SaveGalleryImage(db, std::move(g));
  });
}
Status VaultMethods::DeleteGalleryImage(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteGalleryImage(db, id); });
}
Expected<std::string> VaultMethods::ExportGalleryImage(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::ExportGalleryImage(db, id); });
}
Expected<std::string> VaultMethods::SaveImageDataURL(std::string text, std::string name) {
  return app_.withStore([&](store::DB& db) { return store::SaveImageDataURL(db, text, name); });
}

Expected<std::vector<store::Bookmark>> VaultMethods::ListBookmarks() {
  return app_.withStore([&](store::DB& db) { return store::ListBookmarks(db); });
}
Expected<int64_t> VaultMethods::SaveBookmark(store::Bookmark b) {
  if (auto s = store::CheckRecordName(b.Title); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) { return store::SaveBookmark(db, std::move(b)); });
}
Status VaultMethods::DeleteBookmark(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteBookmark(db, id); });
}
Status VaultMethods::OpenBookmark(int64_t id) {
  // Only the lookup happens inside withStore; the address is opened after it has returned, so
  // starting a browser is not part of the store visit.
  auto url = app_.withStore([&](store::DB& db) { return store::BookmarkURLToOpen(db, id); });
  if (!url) return tl::unexpected(url.error());
  return openURL(*url);
}

Expected<std::vector<store::WebPassword>> VaultMethods::ListWebPasswords() {
  return app_.withStore([&](store::DB& db) { return store::ListWebPasswords(db); });
}
Expected<int64_t> VaultMethods::SaveWebPassword(store::WebPassword w) {
  if (auto s = store::CheckRecordName(w.Title); !s) return tl::unexpected(s.error());
  return app_.withStore([&](store::DB& db) { return store::SaveWebPassword(db, std::move(w)); });
}
Status VaultMethods::DeleteWebPassword(int64_t id) {
  return app_.withStore([&](store::DB& db) { return store::DeleteWebPassword(db, id); });
}
Status VaultMethods::OpenWebPasswordURL(int64_t id) {
  auto url = app_.withStore([&](store::DB& db) { return store::WebPasswordURLToOpen(db, id); });
  if (!url) return tl::unexpected(url.error());
  return openURL(*url);
}

// Three outcomes must be told apart by callers: an error, an empty string for a cancelled dialog,
// and a path.
Expected<std::string> VaultMethods::pickFile(const std::string& title,
                                             const std::vector<shell::DialogFilter>& filters) {
  // Checked before the dialog appears, so a locked program does not ask for a file it could not
  // import.
  if (auto locked = app_.requireUnlock(); !locked) return tl::unexpected(locked.error());
  auto ctx = app_.ctx();
  if (!ctx) return Fail("窗口尚未就绪，请稍候再试");
  auto picked = ctx->Dialog(shell::DialogKind::OpenFile, title, "", filters);
  if (!picked) return tl::unexpected(picked.error());
  // This test must come before front(), which is undefined on an empty list.
  if (picked->empty()) return std::string();
  return picked->front();
}

Expected<std::string> VaultMethods::ImportBookmarksFile() {
  auto path = pickFile("导入浏览器收藏夹（HTML）", {{"HTML 书签", "*.html;*.htm"}, {"所有文件", "*.*"}});
  if (!path) return tl::unexpected(path.error());
  // Cancelling is a success without a message, so it is not reported as a failed import.
  if (path->empty()) return std::string();
  // The file is read before the store is entered, so an unreadable one leaves the database
  // untouched.
  auto bytes = readImportFile(*path);
  if (!bytes) return tl::unexpected(bytes.error());
  // withStore checks the lock again: the dialog may have stayed open until the program locked.
  return app_.withStore([&](store::DB& db) -> Expected<std::string> {
    auto r = store::ImportBookmarksHTML(db, *bytes);
    // The status decides, not the count: a failed import can still have saved records, and
    // importError reports them.
    if (!r.status) return tl::unexpected(importError(r));
    return fmt::format("已导入 {} 条网页收藏（按完整文件夹路径分类）", r.saved);
  });
}

// Takes the same path as the bookmark import, but also treats a file with content and no usable
// row as an error.
Expected<std::string> VaultMethods::ImportPasswordsFile() {
  auto path = pickFile("导入密码 CSV（Chrome / WebBrowserPassView）", {{"CSV 密码", "*.csv"}, {"所有文件", "*.*"}});
  if (!path) return tl::unexpected(path.error());
  if (path->empty()) return std::string();
  auto bytes = readImportFile(*path);
  if (!bytes) return tl::unexpected(bytes.error());
  return app_.withStore([&](store::DB& db) -> Expected<std::string> {
    auto r = store::ImportPasswordsCSV(db, *bytes);
    // Has to come before the zero check below, or a failure on the first record would be reported
    // as a file without passwords and its real cause lost.
    if (!r.status) return tl::unexpected(importError(r));
    // A file that yields nothing is no success: say what the reader looked for.
    if (r.saved == 0 && !pellmor::Trim(*bytes).empty())
      return Fail("文件中没有可导入的密码：未找到含网址、用户名或密码的行（表头需为 url、username、password 等列名）");
    // A file that is blank after trimming also ends here and reports 0 imported.
    return fmt::format("已导入 {} 条密码", r.saved);
  });
}

// Goes through the shell while there is a window context and falls back to the desktop's own
// opener, so a missing context is no error here, unlike in pickFile.
Status VaultMethods::openURL(const std::string& url) {
  if (auto c = app_.ctx()) return c->OpenURL(url);
  return platform::OpenWithDesktop(url);
}

// The bound name is the method's own name turned into text, so renaming a method also changes the
// name its callers must use. The macro relies on registry and m being in scope.
#define PELLMOR_BIND_VAULT(method) registry.Bind(#method, &m, &VaultMethods::method)

// Bind is given the address of m, so m must outlive every call made through the registry. A new
// public method needs its own line here to be callable by name.
void BindVault(shell::Registry& registry, VaultMethods& m) {
  PELLMOR_BIND_VAULT(ListFavorites);
  PELLMOR_BIND_VAULT(SaveFavorite);
  PELLMOR_BIND_VAULT(DeleteFavorite);
  PELLMOR_BIND_VAULT(ListNotes);
  PELLMOR_BIND_VAULT(SaveNote);
  PELLMOR_BIND_VAULT(DeleteNote);
  PELLMOR_BIND_VAULT(ExportNoteHTML);
  PELLMOR_BIND_VAULT(ListGalleryImages);
  PELLMOR_BIND_VAULT(GetGalleryImage);
  PELLMOR_BIND_VAULT(SaveGalleryImage);
  PELLMOR_BIND_VAULT(DeleteGalleryImage);
  PELLMOR_BIND_VAULT(ExportGalleryImage);
  PELLMOR_BIND_VAULT(SaveImageDataURL);
  PELLMOR_BIND_VAULT(ListBookmarks);
  PELLMOR_BIND_VAULT(SaveBookmark);
  PELLMOR_BIND_VAULT(DeleteBookmark);
  PELLMOR_BIND_VAULT(OpenBookmark);
  PELLMOR_BIND_VAULT(ListWebPasswords);
  PELLMOR_BIND_VAULT(SaveWebPassword);
  PELLMOR_BIND_VAULT(DeleteWebPassword);
  PELLMOR_BIND_VAULT(OpenWebPasswordURL);
  PELLMOR_BIND_VAULT(ImportBookmarksFile);
  PELLMOR_BIND_VAULT(ImportPasswordsFile);
}

#undef PELLMOR_BIND_VAULT

}  // namespace app
