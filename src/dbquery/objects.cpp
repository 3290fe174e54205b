/*
 * Reads the structure and the first rows of a database: it lists tables and views, describes
 * columns, previews rows and finds primary keys. Each SQL request opens its own connection, and
 * the engine name and version hint pick the catalogue query, with simpler queries for old MySQL
 * and SQL Server. Listing, describing and previewing on Redis and MongoDB are handed to functions
 * made for them. Catalogue rows are held in memory as texts before they become tree nodes or key
 * lists. BrowseObject calls PrimaryKeys to decide whether a preview may be edited.
 */
#include "dbquery/objects.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/errors.h"
#include "dbquery/mongo.h"
#include "dbquery/open.h"
#include "dbquery/redis.h"
#include "dbquery/run.h"

namespace dbquery {

namespace {

// Only the closing character is doubled, since it alone could end the name early: in brackets a]b
// becomes [a]]b], and in double quotes a"b becomes "a""b".
std::string quotedName(std::string_view s, char open, char close) {
  std::string out(1, open);
  for (char c : s) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

// A whole result held in memory; the cells of a row follow the order of `columns`.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Reads every row of a query as texts (NULL as "").
Expected<Table> readTable(Handle& h, const std::string& sql, const std::vector<Param>& params = {}) {
  auto rows = h.Query(sql, params);
  if (!rows) return tl::unexpected(rows.error());
  Table t;
  t.columns = (*rows)->Columns();
  // Filled anew by each Next call, so a row is turned into texts before the next one is fetched.
  std::vector<Value> values;
  for (;;) {
    auto more = (*rows)->Next(values);
    // A failure midway drops the rows read so far, so a partial list is not taken for a complete
    // one.
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    std::vector<std::string> row;
    for (const Value& v : values) row.push_back(v.type == Value::Type::Null ? "" : cellStringTyped(v, ""));
    t.rows.push_back(std::move(row));
  }
  return t;
}

// For callers that address cells by position and have no use for the column names.
Expected<std::vector<std::vector<std::string>>> readAll(Handle& h, const std::string& sql,
                                                        const std::vector<Param>& params = {}) {
  auto t = readTable(h, sql, params);
  if (!t) return tl::unexpected(t.error());
  // The explicit move is needed because a member of a local is not moved by itself on return;
  // without it all rows would be copied.
  return std::move(t->rows);
}

// Tables and views are kept apart, each in query order, because ListObjects shows them in two
// folders.
struct Collected {
  std::vector<ObjectNode> tables, views;
};

// The schema comes before the name here, but after it in ObjectNode. Callers whose query yields no
// schema pass "".
void addNode(Collected& c, bool view, std::string schema, std::string name, std::string comment) {
  ObjectNode n{view ? "view" : "table", std::move(name), std::move(schema), pellmor::Trim(comment), {}};
  (view ? c.views : c.tables).push_back(std::move(n));
}

// Uses SHOW statements, which work on servers without information_schema. SHOW TABLE STATUS is
// tried first because it also gives comments and lets views be told apart.
Expected<Collected> collectMySQLLegacy(Handle& h) {
  Collected c;
  auto status = readTable(h, "SHOW TABLE STATUS");
  if (status) {
    // Columns are found by name, whatever their position.
    auto find = [&](std::string_view want) -> int {
      for (size_t i = 0; i < status->columns.size(); ++i)
        if (pellmor::EqualsIgnoreCaseAscii(status->columns[i], want)) return static_cast<int>(i);
      return -1;
    };
    // A column that is not found gives -1, which `at` below turns into an empty text, so a missing
    // engine or comment column does no harm to the listing.
    int name = find("name"), engine = find("engine"), comment = find("comment");
    for (const auto& row : status->rows) {
      auto at = [&](int i) { return i >= 0 && static_cast<size_t>(i) < row.size() ? row[i] : std::string(); };
      if (at(name).empty()) continue;
      // MySQL reports a view with NULL in most columns and VIEW as its comment, so the comment is
      // searched as well as the engine.
      bool view = pellmor::EqualsIgnoreCaseAscii(at(engine), "VIEW") ||
                  pellmor::ToUpperAscii(at(comment)).find("VIEW") != std::string::npos;
      addNode(c, view, "", at(name), at(comment));
    }
    return c;
  }
  // This fallback yields names alone, so everything it finds is listed as a table without a
  // comment.
  auto tables = readAll(h, "SHOW TABLES");
  // When both statements fail, the error returned is that of SHOW TABLE STATUS.
  if (!tables) return tl::unexpected(status ? tables.error() : status.error());
  for (const auto& row : *tables)
    if (!row.empty()) addNode(c, false, "", row[0], "");
  return c;
}

// Schema, name and type of each row; a view when the type says so.
Expected<Collected> collectSchemaNameType(Handle& h, const std::string& sql) {
  // Cells 0 to 2 are read below without a length check, so `sql` has to select at least three
  // columns in the order schema, name, type.
  auto rows = readAll(h, sql);
  if (!rows) return tl::unexpected(rows.error());
  Collected c;
  for (auto& r : *rows) addNode(c, pellmor::ToUpperAscii(r[2]).find("VIEW") != std::string::npos, r[0], r[1], "");
  return c;
}

// The sysobjects query gives every object the schema dbo. INFORMATION_SCHEMA is asked only when
// that query fails, and it supplies the schema itself.
Expected<Collected> collectMSSQLLegacy(Handle& h) {
  auto c = collectSchemaNameType(h,
                                 "\nSELECT 'dbo' AS table_schema, name AS table_name,\n"
                                 "       CASE WHEN xtype = 'V' THEN 'VIEW' ELSE 'BASE TABLE' END AS table_type\n"
                                 "FROM sysobjects\n"
                                 "WHERE xtype IN ('U', 'V')\n"
                                 "ORDER BY xtype, name");
  if (c) return c;
  return collectSchemaNameType(h,
                               "\nSELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE\n"
                               "FROM INFORMATION_SCHEMA.TABLES\n"
                               "ORDER BY TABLE_TYPE, TABLE_SCHEMA, TABLE_NAME");
}

// A legacy version hint skips the sys views altogether. Otherwise they are tried first, because
// the descriptions of tables and views are stored there.
Expected<Collected> collectMSSQL(Handle& h, const ConnParams& p) {
  if (isMSSQLLegacy(p.ServerVersion)) return collectMSSQLLegacy(h);
  // The outer joins keep objects that have no description. minor_id 0 selects the description of
  // the object itself; those of its columns carry the column number instead.
  auto rows = readAll(h,
                      "\nSELECT c.TABLE_SCHEMA, c.TABLE_NAME, c.TABLE_TYPE,\n"
                      "       COALESCE(CONVERT(nvarchar(500), ep.value), '') AS comment\n"
                      "FROM INFORMATION_SCHEMA.TABLES c\n"
                      "LEFT JOIN sys.schemas s ON s.name = c.TABLE_SCHEMA\n"
                      "LEFT JOIN sys.objects o ON o.name = c.TABLE_NAME AND o.schema_id = s.schema_id AND o.type IN "
                      "('U', 'V')\n"
                      "LEFT JOIN sys.extended_properties ep\n"
                      "  ON ep.major_id = o.object_id AND ep.minor_id = 0 AND ep.name = N'MS_Description'\n"
                      "ORDER BY c.TABLE_TYPE, c.TABLE_SCHEMA, c.TABLE_NAME");
  if (!rows) {
    // A server without the sys catalogue views (SQL Server 2000).
    const std::string& err = rows.error().message;
    // The error text is the only sign that the sys views are missing. Any other failure, such as a
    // lost connection, is returned without a second attempt.
    if (err.find("sys.schemas") != std::string::npos || err.find("Invalid object name 'sys.") != std::string::npos)
      return collectMSSQLLegacy(h);
    return tl::unexpected(rows.error());
  }
  Collected c;
  for (auto& r : *rows) addNode(c, pellmor::ToUpperAscii(r[2]).find("VIEW") != std::string::npos, r[0], r[1], r[3]);
  return c;
}

// `engine` must be in the lower-case form engineOf gives. The last branch has no test of its own:
// openSQL refuses unknown engines before a handle exists, so only MySQL and MariaDB get that far.
Expected<Collected> collect(Handle& h, const std::string& engine, const ConnParams& p) {
  Collected c;
  if (engine == "sqlite" || engine == "sqlite3") {
    // sqlite_master also holds indexes and triggers, which the type filter leaves out; names
    // starting with sqlite_ belong to SQLite itself.
    auto rows = readAll(h,
                        "\nSELECT name, type FROM sqlite_master\n"
                        "WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%'\n"
                        "ORDER BY type, name");
    if (!rows) return tl::unexpected(rows.error());
    for (auto& r : *rows) addNode(c, pellmor::EqualsIgnoreCaseAscii(r[1], "view"), "", r[0], "");
    return c;
  }
  if (engine == "postgres") {
    // The relkind letters stand for ordinary tables (r), partitioned tables (p), views (v) and
    // materialised views (m), so indexes and sequences stay out. objsubid 0 is the comment on the
    // relation, not on one of its columns.
    auto rows = readAll(h,
                        "\nSELECT n.nspname, c.relname,\n"
                        "       CASE WHEN c.relkind IN ('v', 'm') THEN 'VIEW' ELSE 'BASE TABLE' END AS table_type,\n"
                        "       COALESCE(d.description, '') AS comment\n"
                        "FROM pg_catalog.pg_class c\n"
                        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                        "LEFT JOIN pg_catalog.pg_description d ON d.objoid = c.oid AND d.objsubid = 0\n"
                        "WHERE c.relkind IN ('r', 'p', 'v', 'm')\n"
                        "  AND n.nspname NOT IN ('pg_catalog', 'information_schema')\n"
                        "ORDER BY table_type, n.nspname, c.relname");
    if (!rows) return tl::unexpected(rows.error());
    for (auto& r : *rows) addNode(c, pellmor::EqualsIgnoreCaseAscii(r[2], "VIEW"), r[0], r[1], r[3]);
    return c;
  }
  if (engine == "sqlserver") return collectMSSQL(h, p);
  // MySQL and MariaDB.
  if (isMySQLLegacy(p.ServerVersion)) return collectMySQLLegacy(h);
  // With no database name given, the query asks for the connection's current database through
  // DATABASE() and takes no parameter.
  const std::string db = pellmor::Trim(p.DBName);
  auto rows = db.empty() ? readAll(h,
                                   "SELECT TABLE_NAME, TABLE_TYPE, IFNULL(TABLE_COMMENT, '') FROM "
                                   "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY "
                                   "TABLE_TYPE, TABLE_NAME")
                         : readAll(h,
                                   "SELECT TABLE_NAME, TABLE_TYPE, IFNULL(TABLE_COMMENT, '') FROM "
                                   "information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_TYPE, "
                                   "TABLE_NAME",
                                   {db});
  if (!rows) {
    // A server too old for information_schema names it in its error, so the SHOW statements take
    // over even when the version hint did not announce an old server.
    if (pellmor::ToLowerAscii(rows.error().message).find("information_schema") != std::string::npos)
      return collectMySQLLegacy(h);
    return tl::unexpected(rows.error());
  }
  for (auto& r : *rows) addNode(c, pellmor::ToUpperAscii(r[1]).find("VIEW") != std::string::npos, "", r[0], r[2]);
  return c;
}

// Builds the query that lists an object's columns and fills `params` in placeholder order.
// `params` is expected to be empty on entry, since the MySQL branch appends to it; it stays empty
// where the name is written into the text.
std::string describeSQL(const std::string& engine, const ConnParams& p, const std::string& schema,
                        const std::string& object, std::vector<Param>& params) {
  if (engine == "sqlite" || engine == "sqlite3") return "PRAGMA table_info(" + quotedName(object, '"', '"') + ")";
  if (engine == "postgres") {
    // $1 is the schema and $2 the table, so the order matters; an unqualified name is looked up in
    // public.
    params = {schema.empty() ? "public" : schema, object};
    return "\nSELECT c.column_name AS \"字段\",\n"
           "       c.data_type AS \"类型\",\n"
           "       c.is_nullable AS \"可空\",\n"
           "       COALESCE(c.column_default, '') AS \"默认值\",\n"
           "       COALESCE(col_description((quote_ident(c.table_schema)||'.'||quote_ident(c.table_name))::"
           "regclass::oid, c.ordinal_position), '') AS \"注释\"\n"
           "FROM information_schema.columns c\n"
           "WHERE c.table_schema = $1 AND c.table_name = $2\n"
           "ORDER BY c.ordinal_position";
  }
  if (engine == "sqlserver") {
    params = {schema.empty() ? "dbo" : schema, object};
    // The legacy form leaves the sys views out and returns an empty description, which keeps the
    // same five columns in the result as the form below.
    if (isMSSQLLegacy(p.ServerVersion))
      return "\nSELECT c.COLUMN_NAME AS [字段],\n"
             "       c.DATA_TYPE AS [类型],\n"
             "       c.IS_NULLABLE AS [可空],\n"
             "       COALESCE(c.COLUMN_DEFAULT, '') AS [默认值],\n"
             "       '' AS [注释]\n"
             "FROM INFORMATION_SCHEMA.COLUMNS c\n"
             "WHERE c.TABLE_SCHEMA = ? AND c.TABLE_NAME = ?\n"
             "ORDER BY c.ORDINAL_POSITION";
    // Here minor_id is matched with the column number, so each column gets its own description and
    // not that of the table.
    return "\nSELECT c.COLUMN_NAME AS [字段],\n"
           "       c.DATA_TYPE AS [类型],\n"
           "       c.IS_NULLABLE AS [可空],\n"
           "       COALESCE(c.COLUMN_DEFAULT, '') AS [默认值],\n"
           "       COALESCE(CONVERT(nvarchar(500), ep.value), '') AS [注释]\n"
           "FROM INFORMATION_SCHEMA.COLUMNS c\n"
           "LEFT JOIN sys.schemas s ON s.name = c.TABLE_SCHEMA\n"
           "LEFT JOIN sys.objects o ON o.name = c.TABLE_NAME AND o.schema_id = s.schema_id AND o.type IN ('U', 'V')\n"
           "LEFT JOIN sys.columns sc ON sc.object_id = o.object_id AND sc.name = c.COLUMN_NAME\n"
           "LEFT JOIN sys.extended_properties ep\n"
           "  ON ep.major_id = sc.object_id AND ep.minor_id = sc.column_id AND ep.name = N'MS_Description'\n"
           "WHERE c.TABLE_SCHEMA = ? AND c.TABLE_NAME = ?\n"
           "ORDER BY c.ORDINAL_POSITION";
  }
  // MySQL and MariaDB.
  if (isMySQLLegacy(p.ServerVersion)) {
    // SHOW COLUMNS needs identifiers, which cannot be bound, so both parts are quoted into the
    // text. For shop.orders it ends in `shop`.`orders`.
    std::string q = "SHOW COLUMNS FROM ";
    if (!schema.empty()) q += quotedName(schema, '`', '`') + ".";
    return q + quotedName(object, '`', '`');
  }
  // The number of parameters has to follow the text below. With owner shop and object orders, both
  // are bound to two question marks; with no owner, DATABASE() takes the first place and orders is
  // the only parameter.
  const std::string owner = schema.empty() ? pellmor::Trim(p.DBName) : schema;
  if (!owner.empty()) params.emplace_back(owner);
  params.emplace_back(object);
  return fmt::format(
      "\nSELECT COLUMN_NAME AS 字段,\n"
      "       COLUMN_TYPE AS 类型,\n"
      "       IS_NULLABLE AS 可空,\n"
      "       COLUMN_KEY AS 键,\n"
      "       IFNULL(COLUMN_DEFAULT, '') AS 默认值,\n"
      "       EXTRA AS 额外,\n"
      "       COLUMN_COMMENT AS 注释\n"
      "FROM information_schema.COLUMNS\n"
      "WHERE TABLE_SCHEMA = {} AND TABLE_NAME = ?\n"
      "ORDER BY ORDINAL_POSITION",
      owner.empty() ? "DATABASE()" : "?");
}

// One of the columns named (letter case ignored) has a binary type.
bool anyBinary(const std::vector<std::string>& names, const std::vector<std::string>& columns,
               const std::vector<std::string>& types) {
  // Entry i of `types` belongs to entry i of `columns`; the loop ends with the shorter list. A
  // name that is not among the columns counts as not binary.
  for (const std::string& n : names)
    for (size_t i = 0; i < columns.size() && i < types.size(); ++i)
      if (pellmor::EqualsIgnoreCaseAscii(columns[i], n) && isBinaryColumnType(types[i])) return true;
  return false;
}

}  // namespace

// Quote characters are removed before the split: [dbo].[Orders] gives dbo and Orders, a.b.c gives
// a.b and c, and a name without a dot gets an empty schema. The parts come back unquoted, so they
// need quoting or binding before use in SQL.
std::pair<std::string, std::string> splitSchemaName(std::string_view name) {
  std::string n;
  for (char c : pellmor::Trim(name))
    if (c != '`' && c != '"' && c != '[' && c != ']') n += c;
  size_t dot = n.rfind('.');
  if (dot == std::string::npos) return {"", n};
  return {n.substr(0, dot), n.substr(dot + 1)};
}

// Quotes already present are stripped and set anew for the engine, so dbo.Orders and
// [dbo].[Orders] both become [dbo].[Orders] on SQL Server. Letter case in `engine` is ignored, but
// surrounding spaces are not.
std::string quoteIdent(std::string_view engine, std::string_view name) {
  auto [schema, object] = splitSchemaName(name);
  const std::string e = pellmor::ToLowerAscii(engine);
  if (e == "postgres") {
    return schema.empty() ? quotedName(object, '"', '"')
                          : quotedName(schema, '"', '"') + "." + quotedName(object, '"', '"');
  }
  // A schema in front of the name is dropped for SQLite.
  if (e == "sqlite" || e == "sqlite3") return quotedName(object, '"', '"');
  if (e == "sqlserver") {
    return schema.empty() ? quotedName(object, '[', ']')
                          : quotedName(schema, '[', ']') + "." + quotedName(object, '[', ']');
  }
  // Every other engine name gets the backticks of MySQL and MariaDB.
  return schema.empty() ? quotedName(object, '`', '`')
                        : quotedName(schema, '`', '`') + "." + quotedName(object, '`', '`');
}

// Connection and catalogue errors both end up in Message, with no nodes. The deadline of 20 s
// covers opening and is given to whichever engine is used.
ObjectsResult ListObjects(ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string e = engineOf(p);
  ObjectsResult r;
  if (familyOf(e) == Family::Redis) return listRedisKeys(p, deadlineIn(std::chrono::seconds(20)));
  if (familyOf(e) == Family::Mongo) return listMongoCollections(p, deadlineIn(std::chrono::seconds(20)));
  auto h = openSQL(p, deadlineIn(std::chrono::seconds(20)));
  if (!h) {
    r.Message = fixErrMsg(h.error().message);
    return r;
  }
  auto c = collect(**h, e, p);
  if (!c) {
    r.Message = fixErrMsg(c.error().message);
    return r;
  }
  r.OK = true;
  r.Message = fmt::format("{} 个对象", c->tables.size() + c->views.size());
  // Both folders are returned even when empty, so the tree has the same two roots for every SQL
  // database. The count in the message covers the objects, not the folders.
  r.Nodes = std::vector<ObjectNode>{{"folder", "表", "", "", std::move(c->tables)},
                                    {"folder", "视图", "", "", std::move(c->views)}};
  return r;
}

// Returns the column list of a table or view as an ordinary query result; Redis keys and MongoDB
// collections have their own descriptions. An empty name fails before anything is opened.
Result DescribeObject(const std::string& kind, const std::string& name, ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string object = pellmor::Trim(name);
  if (object.empty()) return Failed("未指定对象", "describe");
  (void)kind;  // tables and views are described alike
  const auto start = Clock::now();
  const std::string e = engineOf(p);
  Result r;
  if (familyOf(e) == Family::Redis) {
    r = describeRedisKey(object, p, deadlineIn(std::chrono::seconds(20)));
  } else if (familyOf(e) == Family::Mongo) {
    r = describeMongoCollection(object, p, deadlineIn(std::chrono::seconds(20)));
  } else if (auto h = openSQL(p, deadlineIn(std::chrono::seconds(20))); !h) {
    r = Failed(fixErrMsg(h.error().message), "describe");
  } else {
    // The name is split here so that schema and object can be bound separately; describeSQL
    // supplies the default when the schema is empty.
    auto [schema, obj] = splitSchemaName(object);
    std::vector<Param> params;
    const std::string sql = describeSQL(e, p, schema, obj, params);
    r = queryToResult(**h, sql, params);
  }
  r.DurationMs = elapsedMs(start);
  // A kind already set by the called function is kept; only an empty one is filled in.
  if (r.Kind.empty()) r.Kind = "describe";
  return r;
}

// Previews the first rows and, for a table with a usable primary key, adds what the grid needs to
// write changes back: the table name, the key columns and whether editing is allowed.
Result BrowseObject(const std::string& kind, const std::string& name, int64_t limit, ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string k = pellmor::ToLowerAscii(pellmor::Trim(kind));
  const std::string object = pellmor::Trim(name);
  if (object.empty()) return Failed("未指定对象", "browse");
  // 0 and negative limits become 100, and 800 becomes 500. The Redis branch below does not use the
  // limit.
  if (limit <= 0) limit = 100;
  if (limit > 500) limit = 500;
  const auto start = Clock::now();
  const std::string e = engineOf(p);
  Result r;
  if (familyOf(e) == Family::Redis) {
    r = browseRedisKey(object, p, deadlineIn(std::chrono::seconds(30)));
  } else if (familyOf(e) == Family::Mongo) {
    r = browseMongoCollection(object, limit, p, deadlineIn(std::chrono::seconds(30)));
  } else if (auto h = openSQL(p, deadlineIn(std::chrono::seconds(30))); !h) {
    r = Failed(fixErrMsg(h.error().message), "browse");
  } else {
    // A table name cannot be bound, so it is quoted into the text. The limit is a number already
    // held between 1 and 500. SQL Server has no LIMIT clause and uses TOP.
    const std::string table = quoteIdent(e, object);
    const std::string sql = e == "sqlserver" ? fmt::format("SELECT TOP {} * FROM {}", limit, table)
                                             : fmt::format("SELECT * FROM {} LIMIT {}", table, limit);
    // Filled by queryToResult alongside the columns of the result, so that anyBinary can pair the
    // two by index.
    std::vector<std::string> types;
    r = queryToResult(**h, sql, {}, &types);
    // Closed before PrimaryKeys opens a connection of its own, so the preview does not hold two at
    // once.
    h->reset();
    // An empty kind is treated as a table. A view keeps Table, PrimaryKeys and Editable as they
    // are.
    if (r.OK && (k == "table" || k.empty())) {
      r.Table = object;
      // A failed key lookup does not spoil the preview: the rows are still returned, just without
      // the key columns and the permission to edit.
      auto keys = PrimaryKeys(object, p);
      // A binary key shows as its label, which finds no row: such a table is not edited.
      if (keys && !keys->empty() && !anyBinary(*keys, *r.Columns, types)) {
        // The key columns are passed on even for a read-only connection; only the editing flag
        // depends on ReadOnly.
        r.Editable = !p.ReadOnly;
        r.PrimaryKeys = std::move(*keys);
      }
    }
  }
  r.DurationMs = elapsedMs(start);
  if (r.Kind.empty()) r.Kind = "browse";
  return r;
}

// An empty list means there is no key to address rows by, which is also the answer for Redis and
// MongoDB, given without connecting. A failed lookup is an error instead, so callers can tell the
// two apart.
Expected<std::vector<std::string>> PrimaryKeys(const std::string& table, ConnParams p) {
  p = NormalizePort(std::move(p));
  const std::string e = engineOf(p);
  if (familyOf(e) != Family::SQL) return std::vector<std::string>{};
  auto h = openSQL(p, deadlineIn(std::chrono::seconds(15)));
  if (!h) return tl::unexpected(h.error());
  auto [schema, object] = splitSchemaName(table);
  std::vector<std::string> keys;
  if (e == "sqlite" || e == "sqlite3") {
    auto rows = (*h)->Query("PRAGMA table_info(" + quotedName(object, '"', '"') + ")");
    if (!rows) return tl::unexpected(rows.error());
    const auto& cols = (*rows)->Columns();
    // A missing column gives an index equal to cols.size(), which the bounds check in the loop
    // then rejects.
    size_t nameAt = std::find(cols.begin(), cols.end(), "name") - cols.begin();
    size_t pkAt = std::find(cols.begin(), cols.end(), "pk") - cols.begin();
    std::vector<std::pair<int64_t, std::string>> found;
    std::vector<Value> v;
    for (;;) {
      auto more = (*rows)->Next(v);
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      // pk is 0 for a column outside the key, and otherwise its position within the key, counted
      // from 1.
      if (pkAt < v.size() && nameAt < v.size() && v[pkAt].i >= 1) found.emplace_back(v[pkAt].i, v[nameAt].s);
    }
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& f : found) keys.push_back(std::move(f.second));
    return keys;
  }
  Expected<std::vector<std::vector<std::string>>> rows;
  if (e == "postgres") {
    // An unqualified name means public here and dbo in the SQL Server query below, the same
    // defaults as in describeSQL.
    rows = readAll(**h,
                   "\nSELECT a.attname\n"
                   "FROM pg_index i\n"
                   "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)\n"
                   "JOIN pg_class c ON c.oid = i.indrelid\n"
                   "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
                   "WHERE i.indisprimary AND n.nspname = $1 AND c.relname = $2\n"
                   "ORDER BY a.attnum",
                   {schema.empty() ? "public" : schema, object});
  } else if (e == "sqlserver") {
    rows = readAll(**h,
                   "\nSELECT c.COLUMN_NAME\n"
                   "FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc\n"
                   "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE c\n"
                   "  ON tc.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND tc.TABLE_SCHEMA = c.TABLE_SCHEMA\n"
                   "WHERE tc.CONSTRAINT_TYPE = 'PRIMARY KEY' AND tc.TABLE_SCHEMA = ? AND tc.TABLE_NAME = ?\n"
                   "ORDER BY c.ORDINAL_POSITION",
                   {schema.empty() ? "dbo" : schema, object});
  } else {
    // The schema in the name wins over the configured database; with neither, the connection's
    // current database is searched. Binding `owner` first matches the order of the question marks.
    const std::string owner = schema.empty() ? pellmor::Trim(p.DBName) : schema;
    rows = owner.empty() ? readAll(**h,
                                   "\nSELECT COLUMN_NAME FROM information_schema.COLUMNS\n"
                                   "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_KEY = 'PRI'\n"
                                   "ORDER BY ORDINAL_POSITION",
                                   {object})
                         : readAll(**h,
                                   "\nSELECT COLUMN_NAME FROM information_schema.COLUMNS\n"
                                   "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_KEY = 'PRI'\n"
                                   "ORDER BY ORDINAL_POSITION",
                                   {owner, object});
  }
  if (!rows) return tl::unexpected(rows.error());
  for (auto& r : *rows)
    if (!r.empty()) keys.push_back(std::move(r[0]));
  return keys;
}

}  // namespace dbquery
