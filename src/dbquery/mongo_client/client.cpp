// The MongoDB client module (pellmor-mongo.so): the only code that links libmongoc.
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <mongoc/mongoc.h>

#include "dbquery/mongo.h"
#include "dbquery/mongo_client.h"

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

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

// The client of one operation. Time-outs follow the caller's limit; nothing else is added to
// what the connection text says.
Expected<Client> connect(const std::string& text, int32_t ms) {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    // The driver's own log lines would go to standard error.
    mongoc_log_set_handler(nullptr, nullptr);
  });
  bson_error_t err;
  std::unique_ptr<mongoc_uri_t, UriFree> uri(mongoc_uri_new_with_error(text.c_str(), &err));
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

MongoNames strings(char** v, const bson_error_t& err) {
  if (!v) return Fail(err.message);
  std::unique_ptr<char*, StrvFree> owned(v);
  std::vector<std::string> out;
  for (char** s = v; *s; ++s) out.emplace_back(*s);
  return out;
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

Expected<std::string> documentText(const uint8_t* data, size_t size) {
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

Status ping(const std::string& uri, int32_t ms) {
  auto c = connect(uri, ms);
  if (!c) return tl::unexpected(c.error());
  bson_t cmd = BSON_INITIALIZER;
  BSON_APPEND_INT32(&cmd, "ping", 1);
  bson_error_t err;
  const bool ok = mongoc_client_command_simple(c->get(), "admin", &cmd, nullptr, nullptr, &err);
  bson_destroy(&cmd);
  if (!ok) return Fail(err.message);
  return {};
}

MongoNames databaseNames(const std::string& uri, int32_t ms) {
  auto c = connect(uri, ms);
  if (!c) return tl::unexpected(c.error());
  bson_error_t err;
  char** v = mongoc_client_get_database_names_with_opts(c->get(), nullptr, &err);
  return strings(v, err);
}

MongoNames collectionNames(const std::string& uri, const std::string& db, int32_t ms) {
  auto c = connect(uri, ms);
  if (!c) return tl::unexpected(c.error());
  std::unique_ptr<mongoc_database_t, DatabaseFree> d(mongoc_client_get_database(c->get(), db.c_str()));
  bson_error_t err;
  char** v = mongoc_database_get_collection_names_with_opts(d.get(), nullptr, &err);
  return strings(v, err);
}

MongoNames findDocuments(const std::string& uri, const std::string& db, const std::string& name, int64_t limit,
                         int32_t ms) {
  auto c = connect(uri, ms);
  if (!c) return tl::unexpected(c.error());
  std::unique_ptr<mongoc_collection_t, CollectionFree> coll(
      mongoc_client_get_collection(c->get(), db.c_str(), name.c_str()));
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
    auto text = documentText(bson_get_data(doc), doc->len);
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  bson_error_t err;
  if (mongoc_cursor_error(cursor.get(), &err)) return Fail(err.message);
  return out;
}

Expected<int64_t> estimatedCount(const std::string& uri, const std::string& db, const std::string& name, int32_t ms) {
  auto c = connect(uri, ms);
  if (!c) return tl::unexpected(c.error());
  std::unique_ptr<mongoc_collection_t, CollectionFree> coll(
      mongoc_client_get_collection(c->get(), db.c_str(), name.c_str()));
  bson_error_t err;
  const int64_t n = mongoc_collection_estimated_document_count(coll.get(), nullptr, nullptr, nullptr, &err);
  if (n < 0) return Fail(err.message);
  return n;
}

constexpr PellmorMongoModule kModule{kMongoModuleAbi, ping,           databaseNames, collectionNames,
                                     findDocuments,   estimatedCount, documentText};

}  // namespace

}  // namespace dbquery

extern "C" __attribute__((visibility("default"))) const PellmorMongoModule* pellmor_mongo_module() {
  return &dbquery::kModule;
}
