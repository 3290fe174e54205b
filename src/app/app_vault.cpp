#include "app/app_vault.h"

#include <utility>

#include "common/text.h"
#include "platform/process.h"

namespace app {

using pellmor::Fail;

Expected<std::vector<store::Favorite>> VaultMethods::ListFavorites() {
  return withStore([&](store::DB& db) { return store::ListFavorites(db); });
}
Expected<int64_t> VaultMethods::SaveFavorite(store::Favorite f) {
  return withStore([&](store::DB& db) { return store::SaveFavorite(db, std::move(f)); });
}
Status VaultMethods::DeleteFavorite(int64_t id) {
  return withStore([&](store::DB& db) { return store::DeleteFavorite(db, id); });
}

Expected<std::vector<store::Note>> VaultMethods::ListNotes() {
  return withStore([&](store::DB& db) { return store::ListNotes(db); });
}
Expected<int64_t> VaultMethods::SaveNote(store::Note n) {
  return withStore([&](store::DB& db) { return store::SaveNote(db, std::move(n)); });
}
Status VaultMethods::DeleteNote(int64_t id) {
  return withStore([&](store::DB& db) { return store::DeleteNote(db, id); });
}
Expected<std::string> VaultMethods::ExportNoteHTML(int64_t id) {
  return withStore([&](store::DB& db) { return store::ExportNoteHTML(db, id); });
}

Expected<std::vector<store::GalleryImage>> VaultMethods::ListGalleryImages() {
  return withStore([&](store::DB& db) { return store::ListGalleryImages(db); });
}
Expected<store::GalleryImage> VaultMethods::GetGalleryImage(int64_t id) {
  return withStore([&](store::DB& db) { return store::GetGalleryImage(db, id); });
}
Expected<int64_t> VaultMethods::SaveGalleryImage(store::GalleryImage g) {
  return withStore([&](store::DB& db) -> Expected<int64_t> {
    if (g.ID == 0 && pellmor::Trim(g.Data).empty()) return Fail("图片数据为空");
    return store::SaveGalleryImage(db, std::move(g));
  });
}
Status VaultMethods::DeleteGalleryImage(int64_t id) {
  return withStore([&](store::DB& db) { return store::DeleteGalleryImage(db, id); });
}
Expected<std::string> VaultMethods::ExportGalleryImage(int64_t id) {
  return withStore([&](store::DB& db) { return store::ExportGalleryImage(db, id); });
}
Expected<std::string> VaultMethods::SaveImageDataURL(std::string text, std::string name) {
  return withStore([&](store::DB& db) { return store::SaveImageDataURL(db, text, name); });
}

Expected<std::vector<store::Bookmark>> VaultMethods::ListBookmarks() {
  return withStore([&](store::DB& db) { return store::ListBookmarks(db); });
}
Expected<int64_t> VaultMethods::SaveBookmark(store::Bookmark b) {
  return withStore([&](store::DB& db) { return store::SaveBookmark(db, std::move(b)); });
}
Status VaultMethods::DeleteBookmark(int64_t id) {
  return withStore([&](store::DB& db) { return store::DeleteBookmark(db, id); });
}
Status VaultMethods::OpenBookmark(int64_t id) {
  auto url = withStore([&](store::DB& db) { return store::BookmarkURLToOpen(db, id); });
  if (!url) return tl::unexpected(url.error());
  return openURL(*url);
}

Expected<std::vector<store::WebPassword>> VaultMethods::ListWebPasswords() {
  return withStore([&](store::DB& db) { return store::ListWebPasswords(db); });
}
Expected<int64_t> VaultMethods::SaveWebPassword(store::WebPassword w) {
  return withStore([&](store::DB& db) { return store::SaveWebPassword(db, std::move(w)); });
}
Status VaultMethods::DeleteWebPassword(int64_t id) {
  return withStore([&](store::DB& db) { return store::DeleteWebPassword(db, id); });
}
Status VaultMethods::OpenWebPasswordURL(int64_t id) {
  auto url = withStore([&](store::DB& db) { return store::WebPasswordURLToOpen(db, id); });
  if (!url) return tl::unexpected(url.error());
  return openURL(*url);
}

Status VaultMethods::openURL(const std::string& url) {
  if (auto* c = app_.ctx()) return c->OpenURL(url);
  return platform::OpenWithDesktop(url);
}

#define PELLMOR_BIND_VAULT(method) registry.Bind(#method, &m, &VaultMethods::method)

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
}

#undef PELLMOR_BIND_VAULT

}  // namespace app
