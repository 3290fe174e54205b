/*
 * Finds embedded front-end files by exact path and derives the content type to send from the
 * path's ending.
 */
#include "shell/assets.h"

namespace shell {

const Asset* FindAsset(std::string_view path) {
  // The result points into the embedded table itself, so the caller must not free it.
  for (const Asset& a : EmbeddedAssets())
    if (a.path == path) return &a;
  return nullptr;
}

std::string_view MimeTypeFor(std::string_view path) {
  struct Ext {
    std::string_view ext, mime;
  };
  static constexpr Ext kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // The comparison is case-sensitive and looks only at the end: "/a.js.map" gives
  // application/json, while "/A.JS" falls through to the generic type.
  for (const auto& t : kTypes)
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return t.mime;
  return "application/octet-stream";
}

}  // namespace shell
