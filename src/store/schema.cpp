#include "store/schema.h"

namespace store::schema {

const char* const kTables = R"SQL(
CREATE TABLE IF NOT EXISTS connections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'ssh',
  host TEXT NOT NULL,
  port INTEGER NOT NULL DEFAULT 22,
  username TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  commands TEXT NOT NULL DEFAULT '',
  expire_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  rdp_mode TEXT NOT NULL DEFAULT 'window',
  rdp_width INTEGER NOT NULL DEFAULT 1600,
  rdp_height INTEGER NOT NULL DEFAULT 900,
  rdp_color INTEGER NOT NULL DEFAULT 32,
  rdp_clipboard INTEGER NOT NULL DEFAULT 1,
  rdp_drives INTEGER NOT NULL DEFAULT 0,
  rdp_printers INTEGER NOT NULL DEFAULT 0,
  rdp_smartcards INTEGER NOT NULL DEFAULT 0,
  rdp_audio INTEGER NOT NULL DEFAULT 0,
  rdp_mic INTEGER NOT NULL DEFAULT 0,
  sort INTEGER NOT NULL DEFAULT 0,
  ssh_alias TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS databases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  engine TEXT NOT NULL DEFAULT 'mysql',
  host TEXT NOT NULL,
  port INTEGER NOT NULL DEFAULT 3306,
  username TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  db_name TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  server_version TEXT NOT NULL DEFAULT '',
  read_only INTEGER NOT NULL DEFAULT 0,
  create_if_missing INTEGER NOT NULL DEFAULT 0,
  tunnel_host_id INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS favorites (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  color TEXT NOT NULL DEFAULT 'gray',
  remark TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS bookmarks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS web_passwords (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS gallery_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  group_name TEXT NOT NULL DEFAULT '默认',
  remark TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT 'image/jpeg',
  thumb TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS launcher_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS launcher_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL,
  path TEXT NOT NULL DEFAULT '',
  args TEXT NOT NULL DEFAULT '',
  work_dir TEXT NOT NULL DEFAULT '',
  icon_cache TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS launcher_prefs (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS feature_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0,
  UNIQUE(kind, name)
);
)SQL";

const char* const kIndexes[10] = {
    "CREATE INDEX IF NOT EXISTS idx_conn_group_sort ON connections(group_name, sort, id)",
    "CREATE INDEX IF NOT EXISTS idx_db_group_name ON databases(group_name, name)",
    "CREATE INDEX IF NOT EXISTS idx_fav_group_name ON favorites(group_name, name)",
    "CREATE INDEX IF NOT EXISTS idx_note_group_name ON notes(group_name, name)",
    "CREATE INDEX IF NOT EXISTS idx_bm_group_title ON bookmarks(group_name, title)",
    "CREATE INDEX IF NOT EXISTS idx_pwd_group_title ON web_passwords(group_name, title)",
    "CREATE INDEX IF NOT EXISTS idx_gallery_group_updated ON gallery_images(group_name, updated_at DESC, id DESC)",
    "CREATE INDEX IF NOT EXISTS idx_launcher_items_group_sort ON launcher_items(group_id, sort, id)",
    "CREATE INDEX IF NOT EXISTS idx_launcher_groups_sort ON launcher_groups(sort, id)",
    "CREATE INDEX IF NOT EXISTS idx_feature_groups_kind ON feature_groups(kind, sort)",
};

}  // namespace store::schema
