/*
 * Stores and reads five kinds of personal records in SQLite tables, converts them to and from
 * JSON, and decides which stored addresses may be opened. A read takes a connection from the DB,
 * runs a fixed column list, and turns each row into a record through the scan function written for
 * that list. A save stamps the time, settles the group name, fills in defaults, then inserts when
 * the ID is 0 and updates otherwise. Web passwords are sealed on the way in and unsealed while a
 * row is scanned, so callers handle plain text. Errors travel back as Expected or Status values.
 */
#include "store/vault.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/text.h"
#include "store/crypto.h"
#include "store/groups.h"

namespace store {

using nlohmann::json;
using pellmor::Fail;

namespace {

// What a get or an update of a missing id answers, per family.
constexpr char kNoFavorite[] = "命令不存在";
constexpr char kNoNote[] = "记事本不存在";
constexpr char kNoBookmark[] = "书签不存在";
constexpr char kNoWebPassword[] = "网页密码不存在";
constexpr char kNoImage[] = "图片不存在";

// Column lists in the order of the scan functions below.
constexpr const char* kFavoriteColumns = "SELECT id, name, content, group_name, remark, updated_at FROM favorites";
// The position of a column here is the index scanNote reads, so color must stay at 4 and remark at
// 5. Adding or moving a column means changing the scan function in the same edit.
constexpr const char* kNoteColumns = "SELECT id, name, content, group_name, color, remark, updated_at FROM notes";
constexpr const char* kBookmarkColumns = "SELECT id, title, url, group_name, remark, updated_at FROM bookmarks";
// The password column is selected as stored; scanWebPassword unseals it from index 4.
constexpr const char* kWebPasswordColumns =
    "SELECT id, title, url, username, password, group_name, remark, updated_at FROM web_passwords";
// Without data: the list of pictures stays small however large the pictures are.
constexpr const char* kGalleryColumns =
    "SELECT id, name, group_name, remark, mime, thumb, '', updated_at FROM gallery_images";
// data sits at index 6, where the short list selects an empty literal, so scanGallery serves both
// lists unchanged.
constexpr const char* kGalleryColumnsFull =
    "SELECT id, name, group_name, remark, mime, thumb, data, updated_at FROM gallery_images";
// The id breaks ties: of two pictures in one group with the same updated_at, the one with the
// larger id comes first.
constexpr const char* kGalleryOrder = " ORDER BY group_name, updated_at DESC, id DESC";

// Applied while reading only: a row stored without a group is shown under the default one, and the
// table itself is not touched.
std::string groupOnRead(std::string name) { return name.empty() ? std::string(kDefaultGroup) : name; }

Favorite scanFavorite(const sqlite::Statement& st) {
  Favorite f;
  f.ID = st.Int(0);
  f.Name = st.Text(1);
  f.Content = st.Text(2);
  f.GroupName = groupOnRead(st.Text(3));
  f.Remark = st.Text(4);
  f.UpdatedAt = st.Text(5);
  return f;
}

// The colour is normalised on read as well as on save, so a row holding an unknown colour still
// reaches the caller as one of the known names.
Note scanNote(const sqlite::Statement& st) {
  Note n;
  n.ID = st.Int(0);
  n.Name = st.Text(1);
  n.Content = st.Text(2);
  n.GroupName = groupOnRead(st.Text(3));
  n.Color = NormalizeNoteColor(st.Text(4));
  n.Remark = st.Text(5);
  n.UpdatedAt = st.Text(6);
  return n;
}

Bookmark scanBookmark(const sqlite::Statement& st) {
  Bookmark b;
  b.ID = st.Int(0);
  b.Title = st.Text(1);
  b.URL = st.Text(2);
  b.GroupName = groupOnRead(st.Text(3));
  b.Remark = st.Text(4);
  b.UpdatedAt = st.Text(5);
  return b;
}

// Text without the seal prefix passes through as it is stored; only prefixed text goes to
// DecryptSecret. A failed unsealing affects this one field, so a single bad row does not make a
// whole list fail.
WebPassword scanWebPassword(const sqlite::Statement& st) {
  WebPassword w;
  w.ID = st.Int(0);
  w.Title = st.Text(1);
  w.URL = st.Text(2);
  w.Username = st.Text(3);
  w.Password = st.Text(4);
  w.GroupName = groupOnRead(st.Text(5));
  w.Remark = st.Text(6);
  w.UpdatedAt = st.Text(7);
  // A password sealed under a key that is gone reads as empty; the record itself still reads.
  if (w.Password.size() > 3 && pellmor::StartsWith(w.Password, "TG1:")) {
    auto plain = DecryptSecret(w.Password);
    w.Password = plain ? std::move(*plain) : std::string();
  }
  return w;
}

// Data is empty when the row came from the short column list, which does not mean that the picture
// has no data.
GalleryImage scanGallery(const sqlite::Statement& st) {
  GalleryImage g;
  g.ID = st.Int(0);
  g.Name = st.Text(1);
  g.GroupName = groupOnRead(st.Text(2));
  g.Remark = st.Text(3);
  g.Mime = st.Text(4);
  g.Thumb = st.Text(5);
  g.Data = st.Text(6);
  g.UpdatedAt = st.Text(7);
  return g;
}

// Shared body of the list functions. T is named explicitly by the callers, and scan must match the
// column order in sql. A failing step ends the whole read with its error, and the rows gathered so
// far are dropped.
template <class T>
Expected<std::vector<T>> queryAll(DB& db, const std::string& sql, T (*scan)(const sqlite::Statement&)) {
  auto c = db.Acquire();
  // Declared after the connection handle, the statement is destroyed first, while the connection
  // is still held.
  auto st = c->Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  return sqlite::CollectRows(*st, scan);
}

// Shared body of the single-record getters. columns must end right after the table name, because
// the WHERE clause is appended to it directly.
template <class T>
Expected<T> queryOne(DB& db, const char* columns, int64_t id, T (*scan)(const sqlite::Statement&),
                     const char* notFound) {
  auto c = db.Acquire();
  auto st = c->Prepare(std::string(columns) + " WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  auto row = st->Step();
  // Two different outcomes: a failed step carries the database error, while a successful step
  // without a row means the id does not exist and gives the family's own message.
  if (!row) return tl::unexpected(row.error());
  if (!*row) return Fail(notFound);
  // The scan has to run before the statement goes away, since the getters read its current row.
  return scan(*st);
}

// table is one of this file's constants, never the caller's text.
Status deleteRow(DB& db, const char* table, int64_t id) {
  auto c = db.Acquire();
  // SQL allows no placeholder for a table name, so the name is joined into the text and only the
  // id is bound.
  auto st = c->Prepare(std::string("DELETE FROM ") + table + " WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(id);
  // The number of deleted rows is not looked at, which is why a missing id still counts as
  // success.
  return st->Run();
}

// Runs a prepared insert or update whose parameters are already bound; the new row id for an
// insert (id 0), else the given id. An update that found no row (deleted meanwhile, say) is
// not-found: the caller's edit went nowhere and must not be reported as saved.
Expected<int64_t> runSave(sqlite::Connection& c, sqlite::Statement& st, int64_t id, const char* notFound) {
  // The row id and the change count below belong to the connection's latest statement, so they
  // must be read from the same connection right after this run, with no other statement in
  // between.
  if (auto r = st.Run(); !r) return tl::unexpected(r.error());
  if (id == 0) return c.LastInsertId();
  // SQLite counts a matched row even if the new values equal the old ones, so saving an unedited
  // record is not mistaken for a missing one.
  if (c.Changes() == 0) return Fail(notFound);
  return id;
}

}  // namespace

// ---- JSON ----

void to_json(json& j, const Favorite& r) {
  j = json{{"id", r.ID},         {"name", r.Name},          {"content", r.Content}, {"groupName", r.GroupName},
           {"remark", r.Remark}, {"updatedAt", r.UpdatedAt}};
}

// The record is reset first, so nothing from its earlier content survives. JSON that is not an
// object gives a blank record with ID 0, which a later save would treat as new.
void from_json(const json& j, Favorite& r) {
  r = Favorite{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Name = pellmor::JsonText(j, "name");
  r.Content = pellmor::JsonText(j, "content");
  r.GroupName = pellmor::JsonText(j, "groupName");
  r.Remark = pellmor::JsonText(j, "remark");
  r.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

void to_json(json& j, const Note& r) {
  j = json{{"id", r.ID},       {"name", r.Name},     {"content", r.Content},    {"groupName", r.GroupName},
           {"color", r.Color}, {"remark", r.Remark}, {"updatedAt", r.UpdatedAt}};
}

// The colour is taken over as written; SaveNote brings it to a known name.
void from_json(const json& j, Note& r) {
  r = Note{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Name = pellmor::JsonText(j, "name");
  r.Content = pellmor::JsonText(j, "content");
  r.GroupName = pellmor::JsonText(j, "groupName");
  r.Color = pellmor::JsonText(j, "color");
  r.Remark = pellmor::JsonText(j, "remark");
  r.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

void to_json(json& j, const Bookmark& r) {
  j = json{{"id", r.ID},         {"title", r.Title},        {"url", r.URL}, {"groupName", r.GroupName},
           {"remark", r.Remark}, {"updatedAt", r.UpdatedAt}};
}

void from_json(const json& j, Bookmark& r) {
  r = Bookmark{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Title = pellmor::JsonText(j, "title");
  r.URL = pellmor::JsonText(j, "url");
  r.GroupName = pellmor::JsonText(j, "groupName");
  r.Remark = pellmor::JsonText(j, "remark");
  r.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

// The password is written as the record holds it. Sealing belongs to SaveWebPassword and is not
// part of the JSON form.
void to_json(json& j, const WebPassword& r) {
  j = json{{"id", r.ID},
           {"title", r.Title},
           {"url", r.URL},
           {"username", r.Username},
           {"password", r.Password},
           {"groupName", r.GroupName},
           {"remark", r.Remark},
           {"updatedAt", r.UpdatedAt}};
}

void from_json(const json& j, WebPassword& r) {
  r = WebPassword{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Title = pellmor::JsonText(j, "title");
  r.URL = pellmor::JsonText(j, "url");
  r.Username = pellmor::JsonText(j, "username");
  r.Password = pellmor::JsonText(j, "password");
  r.GroupName = pellmor::JsonText(j, "groupName");
  r.Remark = pellmor::JsonText(j, "remark");
  r.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

void to_json(json& j, const GalleryImage& r) {
  j = json{{"id", r.ID},     {"name", r.Name},   {"groupName", r.GroupName}, {"remark", r.Remark},
           {"mime", r.Mime}, {"thumb", r.Thumb}, {"updatedAt", r.UpdatedAt}};
  // The key is absent instead of empty, and from_json turns an absent key back into an empty Data,
  // so the round trip loses nothing.
  if (!r.Data.empty()) j["data"] = r.Data;
}

void from_json(const json& j, GalleryImage& r) {
  r = GalleryImage{};
  if (!j.is_object()) return;
  r.ID = pellmor::JsonInt(j, "id");
  r.Name = pellmor::JsonText(j, "name");
  r.GroupName = pellmor::JsonText(j, "groupName");
  r.Remark = pellmor::JsonText(j, "remark");
  r.Mime = pellmor::JsonText(j, "mime");
  r.Thumb = pellmor::JsonText(j, "thumb");
  r.Data = pellmor::JsonText(j, "data");
  r.UpdatedAt = pellmor::JsonText(j, "updatedAt");
}

// For example, " Teal " is trimmed and lower-cased to "teal" and returned, while "pink" or an
// empty string matches nothing and becomes "gray".
std::string NormalizeNoteColor(std::string_view color) {
  static constexpr const char* kColors[] = {"gray", "blue", "green", "yellow", "orange", "red", "purple", "teal"};
  const std::string c = pellmor::ToLowerAscii(pellmor::Trim(color));
  for (const char* known : kColors)
    if (c == known) return c;
  return "gray";
}

// ---- Favourites ----

Expected<std::vector<Favorite>> ListFavorites(DB& db) {
  return queryAll<Favorite>(db, std::string(kFavoriteColumns) + " ORDER BY group_name, name", scanFavorite);
}

Expected<Favorite> GetFavorite(DB& db, int64_t id) {
  return queryOne<Favorite>(db, kFavoriteColumns, id, scanFavorite, kNoFavorite);
}

// The record is taken by value, so the stamp and the group name set here do not show up in the
// caller's copy; the caller gets back only the id.
Expected<int64_t> SaveFavorite(DB& db, Favorite f) {
  f.UpdatedAt = pellmor::NowStamp();
  // Settled before the group is ensured, so that the group entry and the row use the same name.
  f.GroupName = GroupNameOrDefault(f.GroupName);
  (void)EnsureFeatureGroup(db, "commands", f.GroupName);
  auto c = db.Acquire();
  auto st = c->Prepare(f.ID == 0 ? "INSERT INTO favorites (name, content, group_name, remark, updated_at) "
                                   "VALUES (?, ?, ?, ?, ?)"
                                 : "UPDATE favorites SET name = ?, content = ?, group_name = ?, remark = ?, "
                                   "updated_at = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  // Both statements list these five columns in the same order, so one call binds parameters 1 to 5
  // for either of them.
  st->BindAll(f.Name, f.Content, f.GroupName, f.Remark, f.UpdatedAt);
  // Only the update has a sixth placeholder, its WHERE id; binding it on the insert would be out
  // of range.
  if (f.ID != 0) st->Bind(6, f.ID);
  return runSave(*c, *st, f.ID, kNoFavorite);
}

Status DeleteFavorite(DB& db, int64_t id) { return deleteRow(db, "favorites", id); }

// ---- Notes ----

Expected<std::vector<Note>> ListNotes(DB& db) {
  return queryAll<Note>(db, std::string(kNoteColumns) + " ORDER BY group_name, name", scanNote);
}

Expected<Note> GetNote(DB& db, int64_t id) { return queryOne<Note>(db, kNoteColumns, id, scanNote, kNoNote); }

Expected<int64_t> SaveNote(DB& db, Note n) {
  n.UpdatedAt = pellmor::NowStamp();
  n.GroupName = GroupNameOrDefault(n.GroupName);
  (void)EnsureFeatureGroup(db, "notes", n.GroupName);
  // Normalised before binding, so the table receives one of the known colour names whatever the
  // caller sent.
  n.Color = NormalizeNoteColor(n.Color);
  auto c = db.Acquire();
  auto st = c->Prepare(n.ID == 0 ? "INSERT INTO notes (name, content, group_name, color, remark, updated_at) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"
                                 : "UPDATE notes SET name = ?, content = ?, group_name = ?, color = ?, "
                                   "remark = ?, updated_at = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(n.Name, n.Content, n.GroupName, n.Color, n.Remark, n.UpdatedAt);
  // The colour column makes six shared parameters, which moves the id to the seventh.
  if (n.ID != 0) st->Bind(7, n.ID);
  return runSave(*c, *st, n.ID, kNoNote);
}

Status DeleteNote(DB& db, int64_t id) { return deleteRow(db, "notes", id); }

// ---- Bookmarks ----

Expected<std::vector<Bookmark>> ListBookmarks(DB& db) {
  return queryAll<Bookmark>(db, std::string(kBookmarkColumns) + " ORDER BY group_name, title", scanBookmark);
}

Expected<Bookmark> GetBookmark(DB& db, int64_t id) {
  return queryOne<Bookmark>(db, kBookmarkColumns, id, scanBookmark, kNoBookmark);
}

Expected<int64_t> SaveBookmark(DB& db, Bookmark b) {
  b.UpdatedAt = pellmor::NowStamp();
  b.GroupName = GroupNameOrDefault(b.GroupName);
  (void)EnsureFeatureGroup(db, "bookmarks", b.GroupName);
  // Applies to updates too: clearing the title of an existing bookmark stores its URL as the
  // title.
  if (b.Title.empty()) b.Title = b.URL;
  auto c = db.Acquire();
  auto st = c->Prepare(b.ID == 0 ? "INSERT INTO bookmarks (title, url, group_name, remark, updated_at) "
                                   "VALUES (?, ?, ?, ?, ?)"
                                 : "UPDATE bookmarks SET title = ?, url = ?, group_name = ?, remark = ?, "
                                   "updated_at = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  st->BindAll(b.Title, b.URL, b.GroupName, b.Remark, b.UpdatedAt);
  if (b.ID != 0) st->Bind(6, b.ID);
  return runSave(*c, *st, b.ID, kNoBookmark);
}

Status DeleteBookmark(DB& db, int64_t id) { return deleteRow(db, "bookmarks", id); }

// ---- Web passwords ----

Expected<std::vector<WebPassword>> ListWebPasswords(DB& db) {
  return queryAll<WebPassword>(db, std::string(kWebPasswordColumns) + " ORDER BY group_name, title", scanWebPassword);
}

Expected<WebPassword> GetWebPassword(DB& db, int64_t id) {
  return queryOne<WebPassword>(db, kWebPasswordColumns, id, scanWebPassword, kNoWebPassword);
}

Expected<int64_t> SaveWebPassword(DB& db, WebPassword w) {
  // Sealed first: a save that cannot seal must not leave even its group behind.
  auto sealed = EncryptSecret(w.Password);
  // Returning here leaves both tables as they were, because the group step and the row write come
  // later.
  if (!sealed) return tl::unexpected(sealed.error());
  w.UpdatedAt = pellmor::NowStamp();
  w.GroupName = GroupNameOrDefault(w.GroupName);
  (void)EnsureFeatureGroup(db, "passwords", w.GroupName);
  // With a URL of "a.com" and a user "bob" the title becomes "a.com"; without the URL it becomes
  // "bob". If all three are empty, it stays empty.
  if (w.Title.empty()) w.Title = w.URL.empty() ? w.Username : w.URL;
  auto c = db.Acquire();
  auto st = c->Prepare(w.ID == 0 ? "INSERT INTO web_passwords (title, url, username, password, group_name, "
                                   "remark, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"
                                 : "UPDATE web_passwords SET title = ?, url = ?, username = ?, password = ?, "
                                   "group_name = ?, remark = ?, updated_at = ? WHERE id = ?");
  if (!st) return tl::unexpected(st.error());
  // The sealed text is bound as the fourth parameter in place of w.Password, so the plain password
  // does not reach the table.
  st->BindAll(w.Title, w.URL, w.Username, *sealed, w.GroupName, w.Remark, w.UpdatedAt);
  if (w.ID != 0) st->Bind(8, w.ID);
  return runSave(*c, *st, w.ID, kNoWebPassword);
}

Status DeleteWebPassword(DB& db, int64_t id) { return deleteRow(db, "web_passwords", id); }

// ---- Pictures ----

Expected<std::vector<GalleryImage>> ListGalleryImages(DB& db) {
  // Data stays empty in these records; saving one back leaves the stored data alone, because an
  // update skips empty picture fields.
  return queryAll<GalleryImage>(db, std::string(kGalleryColumns) + kGalleryOrder, scanGallery);
}

Expected<std::vector<GalleryImage>> ListGalleryImagesFull(DB& db) {
  return queryAll<GalleryImage>(db, std::string(kGalleryColumnsFull) + kGalleryOrder, scanGallery);
}

Expected<GalleryImage> GetGalleryImage(DB& db, int64_t id) {
  return queryOne<GalleryImage>(db, kGalleryColumnsFull, id, scanGallery, kNoImage);
}

Expected<int64_t> SaveGalleryImage(DB& db, GalleryImage g) {
  g.UpdatedAt = pellmor::NowStamp();
  g.GroupName = GroupNameOrDefault(g.GroupName);
  (void)EnsureFeatureGroup(db, "gallery", g.GroupName);
  // Trimmed before the emptiness test, so a name of blanks alone also gets the placeholder name.
  g.Name = pellmor::Trim(g.Name);
  if (g.Name.empty()) g.Name = "未命名图片";
  if (g.Mime.empty()) g.Mime = "image/jpeg";
  // From here on an empty Thumb implies an empty Data. An update that brings Data alone therefore
  // replaces the stored thumb as well.
  if (g.Thumb.empty()) g.Thumb = g.Data;

  auto c = db.Acquire();
  if (g.ID == 0) {
    auto st = c->Prepare(
        "INSERT INTO gallery_images (name, group_name, remark, mime, thumb, data, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!st) return tl::unexpected(st.error());
    st->BindAll(g.Name, g.GroupName, g.Remark, g.Mime, g.Thumb, g.Data, g.UpdatedAt);
    return runSave(*c, *st, 0, kNoImage);
  }
  // An update without pictures (a rename, a move to another group) keeps the stored ones.
  std::string sql = "UPDATE gallery_images SET name = ?, group_name = ?, remark = ?, mime = ?, updated_at = ?";
  // These two conditions and their order must match the binding below exactly, since the
  // placeholders are numbered by their position in the text.
  if (!g.Thumb.empty()) sql += ", thumb = ?";
  if (!g.Data.empty()) sql += ", data = ?";
  sql += " WHERE id = ?";
  auto st = c->Prepare(sql);
  if (!st) return tl::unexpected(st.error());
  st->BindAll(g.Name, g.GroupName, g.Remark, g.Mime, g.UpdatedAt);
  // The first five parameters are taken. With both pictures, thumb is 6, data 7 and the id 8; with
  // a thumb alone the id is 7; with neither it is 6.
  int next = 6;
  if (!g.Thumb.empty()) st->Bind(next++, g.Thumb);
  if (!g.Data.empty()) st->Bind(next++, g.Data);
  // The id comes last because WHERE closes the statement, and next already points at its
  // placeholder.
  st->Bind(next, g.ID);
  return runSave(*c, *st, g.ID, kNoImage);
}

Status DeleteGalleryImage(DB& db, int64_t id) { return deleteRow(db, "gallery_images", id); }

// ---- Opening stored addresses ----

namespace {

// Whether an address starts with a scheme ("javascript:", "file:"); "mail.qq.com:8080/x" is a
// host and port, not one.
bool hasScheme(std::string_view lower) {
  // Expects lower-cased text, as the tests below accept only a to z. Only the first colon matters:
  // a scheme ends there, and later colons belong to the rest of the address.
  const size_t colon = lower.find(':');
  if (colon == std::string_view::npos || colon == 0 || !(lower[0] >= 'a' && lower[0] <= 'z')) return false;
  for (char c : lower.substr(0, colon)) {
    // A slash or another foreign character before the colon means the colon lies further inside
    // the address, as in "a.com/x:y".
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  // In "mail.qq.com:8080/x" the colon is at 11, so digits starts at 12 and stops at 16 on the
  // slash, which makes it a port.
  size_t digits = colon + 1;
  while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
  const bool port = digits > colon + 1 &&
                    (digits == lower.size() || std::string_view("/?#").find(lower[digits]) != std::string_view::npos);
  return !port;
}

}  // namespace

Expected<std::string> OpenableURL(std::string_view url) {
  std::string u = pellmor::Trim(url);
  if (u.empty()) return Fail("网址为空");
  // The lower-cased copy is used for the checks only. The returned address keeps its letter case,
  // since paths can depend on it.
  const std::string lower = pellmor::ToLowerAscii(u);
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (pellmor::StartsWith(lower, scheme) && lower.size() > scheme.size()) return u;
  }
  // An address typed without a scheme is a web address; a host must come first.
  if (!hasScheme(lower) && !pellmor::StartsWith(lower, "/") && lower.find('\\') == std::string::npos)
    return "http://" + u;
  return Fail("仅支持打开 http/https 链接");
}

// The address is checked at opening time, not at saving, so any text can be stored and a refusal
// appears only here.
Expected<std::string> BookmarkURLToOpen(DB& db, int64_t id) {
  auto b = GetBookmark(db, id);
  if (!b) return tl::unexpected(b.error());
  return OpenableURL(b->URL);
}

Expected<std::string> WebPasswordURLToOpen(DB& db, int64_t id) {
  // Reads the whole record, so the password is unsealed too, although only the URL is used. A
  // password that cannot be unsealed reads as empty and does not stop the address from opening.
  auto w = GetWebPassword(db, id);
  if (!w) return tl::unexpected(w.error());
  return OpenableURL(w->URL);
}

}  // namespace store
