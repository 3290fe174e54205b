// MongoDB profiles over the client module (mongo_client.h): the connection text, messages and
// the shape of the answers are made here.
#include "dbquery/mongo.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/connstring.h"
#include "dbquery/errors.h"
#include "dbquery/mongo_client.h"
#include "platform/module.h"

// Defined only where the client is linked in (test programs).
extern "C" const PellmorMongoModule* pellmor_mongo_module() __attribute__((weak));

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

std::string databaseOf(const ConnParams& p) { return p.DBName.empty() ? "admin" : p.DBName; }

// What one operation needs of the module: the client and the time left.
struct Call {
  const PellmorMongoModule* client = nullptr;
  int32_t ms = 0;
};

Expected<Call> begin(Deadline deadline) {
  auto client = MongoClient();
  if (!client) return tl::unexpected(client.error());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return Fail(kDeadlineExceeded);
  return Call{*client, static_cast<int32_t>(std::clamp<int64_t>(left, 1, INT32_MAX))};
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

}  // namespace

Expected<const PellmorMongoModule*> MongoClient() {
  return platform::ClientTable(pellmor_mongo_module, kMongoModuleName, "pellmor_mongo_module", kMongoModuleAbi,
                               "MongoDB 客户端不可用：");
}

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
  auto client = MongoClient();
  if (!client) return tl::unexpected(client.error());
  return (*client)->documentText(data, size);
}

Status pingMongo(const ConnParams& p, Deadline deadline) {
  auto call = begin(deadline);
  if (!call) return tl::unexpected(call.error());
  return call->client->ping(mongoURI(p), call->ms);
}

Result runMongo(const std::string& command, const ConnParams& p, Deadline deadline) {
  auto call = begin(deadline);
  if (!call) return Failed(mongoErrMsg(call.error().message), "mongo");
  const std::string trimmed = pellmor::Trim(command);
  std::string upper = trimmed;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

  Expected<std::vector<std::string>> values;
  std::string column, unit;
  if (upper == "PING" || upper == "DB" || upper == "SHOW DBS" || upper == "SHOW DATABASES") {
    values = call->client->databaseNames(mongoURI(p), call->ms);
    column = "database";
    unit = "个库";
  } else if (pellmor::StartsWith(upper, "COLLECTIONS") || upper == "SHOW COLLECTIONS") {
    values = call->client->collectionNames(mongoURI(p), databaseOf(p), call->ms);
    column = "collection";
    unit = "个集合";
  } else if (trimmed.find(' ') != std::string::npos) {
    return Failed("支持: show databases / show collections / 集合名", "mongo");
  } else {
    values = call->client->findDocuments(mongoURI(p), databaseOf(p), trimmed, 50, call->ms);
    column = "document";
    unit = "条";
  }
  if (!values) return Failed(mongoErrMsg(values.error().message), "mongo");
  const std::string message = fmt::format("{} {}", values->size(), unit);
  return grid(column, std::move(*values), message, "mongo");
}

ObjectsResult listMongoCollections(const ConnParams& p, Deadline deadline) {
  ObjectsResult out;
  auto call = begin(deadline);
  auto names = call ? call->client->collectionNames(mongoURI(p), databaseOf(p), call->ms)
                    : MongoNames(tl::unexpected(call.error()));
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
  auto call = begin(deadline);
  if (!call) return Failed(mongoErrMsg(call.error().message), "describe");
  auto n = call->client->estimatedCount(mongoURI(p), databaseOf(p), name, call->ms);
  if (!n) return Failed(mongoErrMsg(n.error().message), "describe");
  Result r;
  r.OK = true;
  r.Columns = std::vector<std::string>{"property", "value"};
  r.Rows = std::vector<std::vector<std::string>>{{"collection", name}, {"estimatedCount", std::to_string(*n)}};
  r.Message = "集合信息";
  r.Kind = "describe";
  return r;
}

Result browseMongoCollection(const std::string& name, int64_t limit, const ConnParams& p, Deadline deadline) {
  auto call = begin(deadline);
  if (!call) return Failed(mongoErrMsg(call.error().message), "browse");
  auto docs = call->client->findDocuments(mongoURI(p), databaseOf(p), name, limit, call->ms);
  if (!docs) return Failed(mongoErrMsg(docs.error().message), "browse");
  const std::string message = fmt::format("{} 条", docs->size());
  return grid("document", std::move(*docs), message, "browse");
}

}  // namespace dbquery
