#pragma once
// The personal vault: favourite commands, notes, bookmarks, web passwords and pictures, each in
// its own table and sorted into groups; plus the single-item exports into the "导出" folder beside
// the store file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.h"
#include "store/db.h"

namespace store {

struct Favorite {
  int64_t ID = 0;
  std::string Name;
  std::string Content;  // the command text
  std::string GroupName;
  std::string Remark;
  std::string UpdatedAt;
};

struct Note {
  int64_t ID = 0;
  std::string Name;
  std::string Content;  // HTML of the note editor
  std::string GroupName;
  std::string Color;
  std::string Remark;
  std::string UpdatedAt;
};

struct Bookmark {
  int64_t ID = 0;
  std::string Title;
  std::string URL;
  std::string GroupName;
  std::string Remark;
  std::string UpdatedAt;
};

// Password is plain here and sealed in the table.
struct WebPassword {
  int64_t ID = 0;
  std::string Title;
  std::string URL;
  std::string Username;
  std::string Password;
  std::string GroupName;
  std::string Remark;
  std::string UpdatedAt;
};

// Thumb and Data are data URLs; Data is left out of the JSON when empty (lists do not carry it).
struct GalleryImage {
  int64_t ID = 0;
  std::string Name;
  std::string GroupName;
  std::string Remark;
  std::string Mime;
  std::string Thumb;
  std::string Data;
  std::string UpdatedAt;
};

// Missing keys and values of the wrong type read as zero values.
void to_json(nlohmann::json& j, const Favorite& r);
void from_json(const nlohmann::json& j, Favorite& r);
void to_json(nlohmann::json& j, const Note& r);
void from_json(const nlohmann::json& j, Note& r);
void to_json(nlohmann::json& j, const Bookmark& r);
void from_json(const nlohmann::json& j, Bookmark& r);
void to_json(nlohmann::json& j, const WebPassword& r);
void from_json(const nlohmann::json& j, WebPassword& r);
void to_json(nlohmann::json& j, const GalleryImage& r);
void from_json(const nlohmann::json& j, GalleryImage& r);

// "gray", "blue", "green", "yellow", "orange", "red", "purple" or "teal" after trimming and
// lower-casing; anything else is "gray".
[[nodiscard]] std::string NormalizeNoteColor(std::string_view color);

// Every save stamps updatedAt, makes sure its group exists, and inserts when ID is 0 (the new
// id) or updates that id (the given id; the family's not-found error when no row has it). Lists never fail on an empty
// table. A get of a missing id is the family's not-found error. A missing id is no error for a
// delete.

[[nodiscard]] Expected<std::vector<Favorite>> ListFavorites(DB& db);
[[nodiscard]] Expected<Favorite> GetFavorite(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveFavorite(DB& db, Favorite f);
[[nodiscard]] Status DeleteFavorite(DB& db, int64_t id);

[[nodiscard]] Expected<std::vector<Note>> ListNotes(DB& db);
[[nodiscard]] Expected<Note> GetNote(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveNote(DB& db, Note n);
[[nodiscard]] Status DeleteNote(DB& db, int64_t id);

// An empty title is stored as the URL.
[[nodiscard]] Expected<std::vector<Bookmark>> ListBookmarks(DB& db);
[[nodiscard]] Expected<Bookmark> GetBookmark(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveBookmark(DB& db, Bookmark b);
[[nodiscard]] Status DeleteBookmark(DB& db, int64_t id);

// An empty title is stored as the URL, else the user name. The password is sealed before anything
// is written (a sealing error aborts the save); one that no longer opens reads as "".
[[nodiscard]] Expected<std::vector<WebPassword>> ListWebPasswords(DB& db);
[[nodiscard]] Expected<WebPassword> GetWebPassword(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveWebPassword(DB& db, WebPassword w);
[[nodiscard]] Status DeleteWebPassword(DB& db, int64_t id);

// Newest first within each group. ListGalleryImages leaves Data empty; ListGalleryImagesFull and
// GetGalleryImage read it. An update keeps the stored thumb and data when the record brings none.
[[nodiscard]] Expected<std::vector<GalleryImage>> ListGalleryImages(DB& db);
[[nodiscard]] Expected<std::vector<GalleryImage>> ListGalleryImagesFull(DB& db);
[[nodiscard]] Expected<GalleryImage> GetGalleryImage(DB& db, int64_t id);
[[nodiscard]] Expected<int64_t> SaveGalleryImage(DB& db, GalleryImage g);
[[nodiscard]] Status DeleteGalleryImage(DB& db, int64_t id);

// ---- Opening stored addresses ----

// The trimmed address when it may be handed to the default browser: only http:// and https://
// addresses are opened, so that no stored or imported record can start a local program or open a
// local file; one written without a scheme ("mail.qq.com") is opened as http://.
// Errors: "网址为空", "仅支持打开 http/https 链接".
[[nodiscard]] Expected<std::string> OpenableURL(std::string_view url);
// The address of a bookmark / web password, checked with OpenableURL.
[[nodiscard]] Expected<std::string> BookmarkURLToOpen(DB& db, int64_t id);
[[nodiscard]] Expected<std::string> WebPasswordURLToOpen(DB& db, int64_t id);

// ---- Exports ----

// The store file's folder / "导出" / sub, created (0755) when missing.
[[nodiscard]] Expected<std::string> exportSubDir(DB& db, const std::string& sub);
// Writes a picture given as a data URL or bare Base64 into the pictures export folder under a
// free name derived from name ("图片" when blank); the path written.
[[nodiscard]] Expected<std::string> SaveImageDataURL(DB& db, std::string_view text, std::string_view name);
// Exports a stored picture (its data, else its thumb); the path written.
[[nodiscard]] Expected<std::string> ExportGalleryImage(DB& db, int64_t id);
// Exports a note as a standalone HTML page into the notes export folder; the path written.
[[nodiscard]] Expected<std::string> ExportNoteHTML(DB& db, int64_t id);

}  // namespace store
