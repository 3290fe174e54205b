#include "dbquery/mongo.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <mongoc/mongoc.h>

#include "common/text.h"
#include "dbquery/connstring.h"
#include "dbquery/errors.h"

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

std::string databaseOf(const ConnParams& p) { return p.DBName.empty() ? "admin" : p.DBName; }

struct ClientFree {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
struct UriFree {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct DatabaseFree {
  void operator()(mongoc_database_t* d) const { mongoc_database_destroy(d); }
};
struct CollectionFree {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorFree {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
struct StrvFree {
  void operator()(char** v) const { bson_strfreev(v); }
};
using Client = std::unique_ptr<mongoc_client_t, ClientFree>;

// The client of one operation. Time-outs follow the deadline of the operation; nothing else is
// added to what the connection text says.
Expected<Client> connect(const ConnParams& p, Deadline deadline) {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    // The driver's own log lines would go to standard error.
    mongoc_log_set_handler(nullptr, nullptr);
  });
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return Fail(kDeadlineExceeded);
  const auto ms = static_cast<int32_t>(std::clamp<int64_t>(left, 1, INT32_MAX));
  bson_error_t err;
  std::unique_ptr<mongoc_uri_t, UriFree> uri(mongoc_uri_new_with_error(mongoURI(p).c_str(), &err));
  if (!uri) return Fail(err.message);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, ms);
  if (ms < mongoc_uri_get_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, 0))
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, ms);
  Client c(mongoc_client_new_from_uri_with_error(uri.get(), &err));
  if (!c) return Fail(err.message);
  mongoc_client_set_error_api(c.get(), MONGOC_ERROR_API_VERSION_2);
  return c;
}

Expected<std::vector<std::string>> strings(char** v, const bson_error_t& err) {
  if (!v) return Fail(err.message);
  std::unique_ptr<char*, StrvFree> owned(v);
  std::vector<std::string> out;
  for (char** s = v; *s; ++s) out.emplace_back(*s);
  return out;
}

Expected<std::vector<std::string>> databaseNames(mongoc_client_t* c) {
  bson_error_t err;
  char** v = mongoc_client_get_database_names_with_opts(c, nullptr, &err);
  return strings(v, err);
}

Expected<std::vector<std::string>> collectionNames(mongoc_client_t* c, const std::string& db) {
  std::unique_ptr<mongoc_database_t, DatabaseFree> d(mongoc_client_get_database(c, db.c_str()));
  bson_error_t err;
  char** v = mongoc_database_get_collection_names_with_opts(d.get(), nullptr, &err);
  return strings(v, err);
}

// Up to `limit` documents of a collection, each as text.
Expected<std::vector<std::string>> findDocuments(mongoc_client_t* c, const std::string& db, const std::string& name,
                                                 int64_t limit) {
  std::unique_ptr<mongoc_collection_t, CollectionFree> coll(mongoc_client_get_collection(c, db.c_str(), name.c_str()));
  bson_t filter = BSON_INITIALIZER;
  bson_t opts = BSON_INITIALIZER;
  BSON_APPEND_INT64(&opts, "limit", limit);
  std::unique_ptr<mongoc_cursor_t, CursorFree> cursor(
      mongoc_collection_find_with_opts(coll.get(), &filter, &opts, nullptr));
  bson_destroy(&filter);
  bson_destroy(&opts);
  std::vector<std::string> out;
  const bson_t* doc = nullptr;
  while (static_cast<int64_t>(out.size()) < limit && mongoc_cursor_next(cursor.get(), &doc)) {
    auto text = mongoDocumentText(bson_get_data(doc), doc->len);
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  bson_error_t err;
  if (mongoc_cursor_error(cursor.get(), &err)) return Fail(err.message);
  return out;
}

Result grid(std::string column, std::vector<std::string> values, std::string message, std::string kind) {
  Result r;
  r.OK = true;
  r.Columns = std::vector<std::string>{std::move(column)};
  std::vector<std::vector<std::string>> rows;
  rows.reserve(values.size());
  for (std::string& v : values) rows.push_back({std::move(v)});
  r.Rows = std::move(rows);
  r.Message = std::move(message);
  r.Kind = std::move(kind);
  return r;
}

// True when the document holds documents deeper than the limit, or cannot be walked. Walked
// with a stack of its own, so a hostile depth never reaches a recursive walker.
bool tooDeep(const bson_t* doc) {
  // The iterator is aligned beyond its size; a frame pads it so an array of them stays aligned.
  struct alignas(alignof(bson_iter_t)) Frame {
    bson_iter_t it;
  };
  Frame stack[kMaxMongoDocumentDepth];
  size_t depth = 1;
  if (!bson_iter_init(&stack[0].it, doc)) return true;
  while (depth > 0) {
    bson_iter_t& it = stack[depth - 1].it;
    if (!bson_iter_next(&it)) {
      --depth;
      continue;
    }
    const bool nested = BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it) || BSON_ITER_HOLDS_CODEWSCOPE(&it);
    if (!nested) continue;
    if (depth >= kMaxMongoDocumentDepth) return true;
    bson_iter_t& child = stack[depth].it;
    if (BSON_ITER_HOLDS_CODEWSCOPE(&it)) {
      uint32_t codeLen = 0, scopeLen = 0;
      const uint8_t* scope = nullptr;
      bson_iter_codewscope(&it, &codeLen, &scopeLen, &scope);
      if (!bson_iter_init_from_data(&child, scope, scopeLen)) return true;
    } else if (!bson_iter_recurse(&it, &child)) {
      return true;
    }
    ++depth;
  }
  return false;
}

}  // namespace

std::string mongoURI(const ConnParams& p) {
  return MongoURI(p.Host, p.Port, p.Username, p.Password, databaseOf(p)) + "?connectTimeoutMS=8000";
}

std::string mongoErrMsg(std::string_view error) {
  const std::string e(error);
  auto has = [lower = pellmor::ToLowerAscii(e)](std::initializer_list<std::string_view> words) {
    return containsAnyAscii(lower, words);
  };
  // "no suitable servers found", "no servers yet eligible for rescan" (a retry right after a
  // failed connect), "socket error or timeout" and "failed to resolve" are this driver's words for
  // the same conditions.
  if (has({"server selection timeout", "context deadline exceeded", "connection refused", "no reachable servers",
           "no suitable servers found", "no servers yet eligible for rescan", "socket error or timeout"}))
    return "无法连接 MongoDB：请检查主机、端口与网络是否可达（" + e + "）";
  if (has({"authentication failed", "auth error"})) return "MongoDB 认证失败：请检查用户名、密码与认证库（" + e + "）";
  if (has({"not authorized"})) return "MongoDB 权限不足：当前账号无权执行该操作（" + e + "）";
  if (has({"no such host", "failed to resolve"})) return "MongoDB 主机名无法解析：请检查地址填写（" + e + "）";
  return "MongoDB 错误：" + e;
}

Expected<std::string> mongoDocumentText(const uint8_t* data, size_t size) {
  bson_t doc;
  if (!bson_init_static(&doc, data, size)) return Fail("文档格式错误");
  if (tooDeep(&doc)) return Fail(fmt::format("文档嵌套超过 {} 层，无法显示", kMaxMongoDocumentDepth));
  size_t len = 0;
  char* json = bson_as_relaxed_extended_json(&doc, &len);
  if (!json) return Fail("文档无法转为 JSON（含无效的 UTF-8 文本）");
  std::string out(json, len);
  bson_free(json);
  return out;
}

Status pingMongo(const ConnParams& p, Deadline deadline) {
  auto c = connect(p, deadline);
  if (!c) return tl::unexpected(c.error());
  bson_t cmd = BSON_INITIALIZER;
  BSON_APPEND_INT32(&cmd, "ping", 1);
  bson_error_t err;
  const bool ok = mongoc_client_command_simple(c->get(), "admin", &cmd, nullptr, nullptr, &err);
  bson_destroy(&cmd);
  if (!ok) return Fail(err.message);
  return {};
}

Result runMongo(const std::string& command, const ConnParams& p, Deadline deadline) {
  auto c = connect(p, deadline);
  if (!c) return Failed(mongoErrMsg(c.error().message), "mongo");
  const std::string trimmed = pellmor::Trim(command);
  std::string upper = trimmed;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

  Expected<std::vector<std::string>> values;
  std::string column, unit;
  if (upper == "PING" || upper == "DB" || upper == "SHOW DBS" || upper == "SHOW DATABASES") {
    values = databaseNames(c->get());
    column = "database";
    unit = "个库";
  } else if (pellmor::StartsWith(upper, "COLLECTIONS") || upper == "SHOW COLLECTIONS") {
    values = collectionNames(c->get(), databaseOf(p));
    column = "collection";
    unit = "个集合";
  } else if (trimmed.find(' ') != std::string::npos) {
    return Failed("支持: show databases / show collections / 集合名", "mongo");
  } else {
    values = findDocuments(c->get(), databaseOf(p), trimmed, 50);
    column = "document";
    unit = "条";
  }
  if (!values) return Failed(mongoErrMsg(values.error().message), "mongo");
  const std::string message = fmt::format("{} {}", values->size(), unit);
  return grid(column, std::move(*values), message, "mongo");
}

ObjectsResult listMongoCollections(const ConnParams& p, Deadline deadline) {
  ObjectsResult out;
  auto c = connect(p, deadline);
  if (!c) {
    out.Message = c.error().message;
    return out;
  }
  auto names = collectionNames(c->get(), databaseOf(p));
  if (!names) {
    out.Message = names.error().message;
    return out;
  }
  ObjectNode folder{"folder", "集合", "", "", {}};
  for (std::string& n : *names) folder.Children.push_back(ObjectNode{"collection", std::move(n), "", "", {}});
  out.OK = true;
  out.Message = fmt::format("{} 个集合", folder.Children.size());
  out.Nodes = std::vector<ObjectNode>{std::move(folder)};
  return out;
}

Result describeMongoCollection(const std::string& name, const ConnParams& p, Deadline deadline) {
  auto c = connect(p, deadline);
  if (!c) return Failed(mongoErrMsg(c.error().message), "describe");
  const std::string db = databaseOf(p);
  std::unique_ptr<mongoc_collection_t, CollectionFree> coll(
      mongoc_client_get_collection(c->get(), db.c_str(), name.c_str()));
  bson_error_t err;
  const int64_t n = mongoc_collection_estimated_document_count(coll.get(), nullptr, nullptr, nullptr, &err);
  if (n < 0) return Failed(mongoErrMsg(err.message), "describe");
  Result r;
  r.OK = true;
  r.Columns = std::vector<std::string>{"property", "value"};
  r.Rows = std::vector<std::vector<std::string>>{{"collection", name}, {"estimatedCount", std::to_string(n)}};
  r.Message = "集合信息";
  r.Kind = "describe";
  return r;
}

Result browseMongoCollection(const std::string& name, int64_t limit, const ConnParams& p, Deadline deadline) {
  auto c = connect(p, deadline);
  if (!c) return Failed(mongoErrMsg(c.error().message), "browse");
  auto docs = findDocuments(c->get(), databaseOf(p), name, limit);
  if (!docs) return Failed(mongoErrMsg(docs.error().message), "browse");
  const std::string message = fmt::format("{} 条", docs->size());
  return grid("document", std::move(*docs), message, "browse");
}

}  // namespace dbquery
