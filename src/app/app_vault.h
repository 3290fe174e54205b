#pragma once
// Vault methods of the application: favourite commands, notes, bookmarks, web passwords and
// pictures, and their single-item exports. Each checks the lock first.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "app/app.h"
#include "shell/registry.h"
#include "shell/shell.h"
#include "store/vault.h"

namespace app {

class VaultMethods {
 public:
  explicit VaultMethods(App& app) : app_(app) {}

  Expected<std::vector<store::Favorite>> ListFavorites();
  Expected<int64_t> SaveFavorite(store::Favorite f);
  Status DeleteFavorite(int64_t id);

  Expected<std::vector<store::Note>> ListNotes();
  Expected<int64_t> SaveNote(store::Note n);
  Status DeleteNote(int64_t id);
  Expected<std::string> ExportNoteHTML(int64_t id);

  Expected<std::vector<store::GalleryImage>> ListGalleryImages();
  Expected<store::GalleryImage> GetGalleryImage(int64_t id);
  // A new picture must bring its data: "图片数据为空".
  Expected<int64_t> SaveGalleryImage(store::GalleryImage g);
  Status DeleteGalleryImage(int64_t id);
  Expected<std::string> ExportGalleryImage(int64_t id);
  Expected<std::string> SaveImageDataURL(std::string text, std::string name);

  Expected<std::vector<store::Bookmark>> ListBookmarks();
  Expected<int64_t> SaveBookmark(store::Bookmark b);
  Status DeleteBookmark(int64_t id);
  // Opens the bookmark's http(s) address in the default browser.
  Status OpenBookmark(int64_t id);

  Expected<std::vector<store::WebPassword>> ListWebPasswords();
  Expected<int64_t> SaveWebPassword(store::WebPassword w);
  Status DeleteWebPassword(int64_t id);
  Status OpenWebPasswordURL(int64_t id);

  // Ask for a file with the shell's open-file dialog and import it; the message for the user, or
  // "" when the dialog was cancelled. A failing record stops the import; the records before it
  // stay and the error says how many.
  Expected<std::string> ImportBookmarksFile();
  Expected<std::string> ImportPasswordsFile();

 private:
  Status openURL(const std::string& url);
  // The one file picked in the open-file dialog ("" when cancelled), after the lock check.
  Expected<std::string> pickFile(const std::string& title, const std::vector<shell::DialogFilter>& filters);

  App& app_;
};

void BindVault(shell::Registry& registry, VaultMethods& m);

}  // namespace app
