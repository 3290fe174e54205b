#include "dbquery/redis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <hiredis/hiredis.h>

#include "common/text.h"
#include "dbquery/errors.h"

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

// Shortest form; exponent form only for magnitudes below 0.0001 or from 1e21 on.
std::string formatReplyFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-4 || a >= 1e21)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, res.ptr);
  }
  return formatFloat(v);
}

// Children of a dropped element are dropped too; this stands for all of them.
RedisReply dropped;

void* attach(const redisReadTask* task, RedisReply&& node, size_t bytes) {
  auto* state = static_cast<RedisReadState*>(task->privdata);
  if (!task->parent) {
    state->elements = 1;
    state->bytes = bytes;
    return new RedisReply(std::move(node));
  }
  auto* parent = static_cast<RedisReply*>(task->parent->obj);
  if (parent == &dropped || state->elements >= kMaxRedisReplyElements || state->bytes + bytes > kMaxRedisReplyBytes) {
    state->cut = true;
    if (parent != &dropped) parent->cut = true;
    return &dropped;
  }
  ++state->elements;
  state->bytes += bytes;
  parent->elements.push_back(std::move(node));
  return &parent->elements.back();
}

void* createString(const redisReadTask* task, char* s, size_t len) {
  RedisReply r;
  r.type = task->type == REDIS_REPLY_ERROR ? RedisReply::Type::Error : RedisReply::Type::Text;
  auto* state = static_cast<RedisReadState*>(task->privdata);
  if (task->parent && (state->bytes + len > kMaxRedisReplyBytes)) return attach(task, std::move(r), len);
  r.text.assign(s, len);
  return attach(task, std::move(r), len);
}

void* createArray(const redisReadTask* task, int elements) {
  RedisReply r;
  r.type = RedisReply::Type::Array;
  // The count is the peer's word: room grows with what really arrives.
  r.elements.reserve(static_cast<size_t>(std::clamp(elements, 0, 1024)));
  return attach(task, std::move(r), 0);
}

void* createInteger(const redisReadTask* task, long long v) {
  RedisReply r;
  r.type = RedisReply::Type::Integer;
  r.integer = v;
  return attach(task, std::move(r), 0);
}

void* createNil(const redisReadTask* task) { return attach(task, RedisReply{}, 0); }

void freeObject(void* obj) {
  if (obj != &dropped) delete static_cast<RedisReply*>(obj);
}

redisReplyObjectFunctions kReplyFunctions = {createString, createArray, createInteger, createNil, freeObject};

struct timeval toTimeval(Clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 1000) us = 1000;
  return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

// One connection for one operation; closed by the destructor on every way out.
class RedisClient {
 public:
  explicit RedisClient(Deadline deadline) : deadline_(deadline) {}
  ~RedisClient() {
    if (c_) redisFree(c_);
  }
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  Status Open(const ConnParams& p) {
    const std::string host = p.Host.empty() ? "127.0.0.1" : p.Host;
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return Fail(kDeadlineExceeded);
    c_ =
        redisConnectWithTimeout(host.c_str(), static_cast<int>(std::clamp<int64_t>(p.Port, 0, 65535)), toTimeval(left));
    if (!c_) return Fail("out of memory");
    if (c_->err) return Fail(c_->errstr);
    reader_.emplace(c_->reader);
    if (!p.Password.empty()) {
      auto r = Command({"AUTH", p.Password});
      if (!r) return tl::unexpected(r.error());
    }
    if (int64_t db = redisDBIndex(p.DBName); db > 0) {
      auto r = Command({"SELECT", std::to_string(db)});
      if (!r) return tl::unexpected(r.error());
    }
    return {};
  }

  // The reply of one command; an error reply and a nil reply are errors.
  Expected<RedisReply> Command(const std::vector<std::string>& words) {
    auto r = Send(words);
    if (!r) return r;
    if (r->type == RedisReply::Type::Error) return Fail(r->text);
    if (r->type == RedisReply::Type::Nil) return Fail("空回复 (nil)");
    return r;
  }

 private:
  Expected<RedisReply> Send(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const std::string& w : words) {
      argv.push_back(w.data());
      lens.push_back(w.size());
    }
    if (redisAppendCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
      return Fail(c_->errstr);
    for (int done = 0; !done;) {
      if (Status s = Wait(); !s) return tl::unexpected(s.error());
      if (redisBufferWrite(c_, &done) != REDIS_OK) return Fail(ioError());
    }
    for (;;) {
      auto reply = reader_->Next();
      if (!reply) return tl::unexpected(reply.error());
      if (*reply) return std::move(**reply);
      if (Status s = Wait(); !s) return tl::unexpected(s.error());
      if (redisBufferRead(c_) != REDIS_OK) return Fail(ioError());
    }
  }

  // Socket time-outs follow the deadline, so a silent server never outlasts it.
  Status Wait() {
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return Fail(kDeadlineExceeded);
    if (redisSetTimeout(c_, toTimeval(left)) != REDIS_OK) return Fail(c_->errstr);
    return {};
  }

  std::string ioError() const { return Clock::now() >= deadline_ ? kDeadlineExceeded : c_->errstr; }

  Deadline deadline_;
  redisContext* c_ = nullptr;
  std::optional<RedisReplyReader> reader_;
};

Expected<std::unique_ptr<RedisClient>> connectRedis(const ConnParams& p, Deadline deadline) {
  auto c = std::make_unique<RedisClient>(deadline);
  if (Status s = c->Open(p); !s) return tl::unexpected(s.error());
  return c;
}

// The texts of an array reply (a non-array reply gives none).
std::vector<std::string> texts(const RedisReply& r) {
  std::vector<std::string> out;
  for (const RedisReply& e : r.elements) out.push_back(renderRedisReply(e));
  return out;
}

// A COMMAND INFO answer says the command may change data: flagged as one that writes (or, like
// PUBLISH, is passed on to replicas), or a script, which can call anything (the "_ro" forms are
// read-only). An unknown command is left to the server to refuse.
bool mayChangeData(const RedisReply& info) {
  if (info.elements.empty() || info.elements[0].type != RedisReply::Type::Array) return false;
  const RedisReply& command = info.elements[0];
  if (command.elements.size() < 3) return false;
  for (const RedisReply& flag : command.elements[2].elements)
    if (flag.text == "write" || flag.text == "may_replicate") return true;
  const bool readOnlyForm = command.elements[0].text.ends_with("_ro");
  if (command.elements.size() > 6 && !readOnlyForm)
    for (const RedisReply& category : command.elements[6].elements)
      if (category.text == "@scripting") return true;
  return false;
}

Result redisGrid(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows, std::string message,
                 std::string kind) {
  Result r;
  r.OK = true;
  r.Columns = std::move(columns);
  r.Rows = std::move(rows);
  r.Message = std::move(message);
  r.Kind = std::move(kind);
  return r;
}

}  // namespace

RedisReplyReader::RedisReplyReader(redisReader* borrowed)
    : r_(borrowed ? borrowed : redisReaderCreate()), owned_(borrowed == nullptr) {
  r_->fn = &kReplyFunctions;
  r_->privdata = &state_;
}

RedisReplyReader::~RedisReplyReader() {
  if (owned_) redisReaderFree(r_);
}

Status RedisReplyReader::Feed(std::string_view bytes) {
  if (redisReaderFeed(r_, bytes.data(), bytes.size()) != REDIS_OK) return Fail(r_->errstr);
  return {};
}

Expected<std::optional<RedisReply>> RedisReplyReader::Next() {
  void* raw = nullptr;
  if (redisReaderGetReply(r_, &raw) != REDIS_OK) return Fail(r_->errstr);
  if (raw) {
    std::unique_ptr<RedisReply> reply(static_cast<RedisReply*>(raw));
    reply->cut = reply->cut || state_.cut;
    state_ = {};
    return std::optional<RedisReply>(std::move(*reply));
  }
  // A single value larger than an answer may hold is never buffered whole.
  if (r_->len - r_->pos > kMaxRedisReplyBytes)
    return Fail(fmt::format("回复中的单个值超过 {} MB，已停止读取", kMaxRedisReplyBytes >> 20));
  return std::optional<RedisReply>();
}

std::vector<std::string> splitArgs(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool escaped = false, quoted = false;
  for (char c : line) {
    if (escaped) {
      cur += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string renderRedisReply(const RedisReply& r) {
  switch (r.type) {
    case RedisReply::Type::Text:
    case RedisReply::Type::Error:
      return r.text;
    case RedisReply::Type::Integer:
      return std::to_string(r.integer);
    case RedisReply::Type::Float:
      return formatReplyFloat(r.number);
    case RedisReply::Type::Bool:
      return r.boolean ? "true" : "false";
    case RedisReply::Type::Nil:
      return "<nil>";
    case RedisReply::Type::Array: {
      std::string out = "[";
      for (size_t i = 0; i < r.elements.size(); ++i) out += (i ? " " : "") + renderRedisReply(r.elements[i]);
      return out + "]";
    }
    case RedisReply::Type::Map: {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (size_t i = 0; i + 1 < r.elements.size(); i += 2)
        pairs.emplace_back(renderRedisReply(r.elements[i]), renderRedisReply(r.elements[i + 1]));
      std::sort(pairs.begin(), pairs.end());
      std::string out = "map[";
      for (size_t i = 0; i < pairs.size(); ++i) out += (i ? " " : "") + pairs[i].first + ":" + pairs[i].second;
      return out + "]";
    }
  }
  return {};
}

int64_t redisDBIndex(std::string_view dbName) {
  std::string t = pellmor::Trim(dbName);
  std::string_view s = t;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || v < 0) return 0;
  return v;
}

std::string formatTTL(int64_t seconds) {
  if (seconds < 0) return "无过期";
  const int64_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

std::string redisErrMsg(std::string_view error) {
  const std::string e(error);
  auto has = [lower = pellmor::ToLowerAscii(e)](std::initializer_list<std::string_view> words) {
    return containsAnyAscii(lower, words);
  };
  if (has({"noauth"})) return "Redis 需要密码：请在连接里填写密码（" + e + "）";
  if (has({"wrongpass", "invalid password"})) return "Redis 密码错误（" + e + "）";
  if (has({"wrongtype"})) return "Redis 类型不匹配：该键不是此命令支持的类型（" + e + "）";
  // The last three are this client's words for a dial time-out and an unknown host.
  if (has({"connection refused", "i/o timeout", "no such host", "connection reset", "connection timed out",
           "name or service not known", "temporary failure in name resolution"}))
    return "无法连接 Redis：请检查主机、端口是否可达（" + e + "）";
  return "Redis 错误：" + e;
}

Status pingRedis(const ConnParams& p, Deadline deadline) {
  auto c = connectRedis(p, deadline);
  if (!c) return tl::unexpected(c.error());
  auto r = (*c)->Command({"PING"});
  if (!r) return tl::unexpected(r.error());
  return {};
}

Result runRedis(const std::string& command, const ConnParams& p, Deadline deadline) {
  const std::vector<std::string> words = splitArgs(command);
  if (words.empty()) return Failed("请输入 Redis 命令", "redis");
  auto c = connectRedis(p, deadline);
  if (!c) return Failed(redisErrMsg(c.error().message), "redis");
  if (p.ReadOnly) {
    auto changes = (*c)->Command({"COMMAND", "INFO", words[0]});
    if (!changes) return Failed(redisErrMsg(changes.error().message), "redis");
    if (mayChangeData(*changes)) return Failed(kReadOnlyRefused, "redis");
  }
  auto r = (*c)->Command(words);
  if (!r) return Failed(redisErrMsg(r.error().message), "redis");
  return redisGrid({"result"}, {{renderRedisReply(*r)}}, r->cut ? "OK（已截断）" : "OK", "redis");
}

ObjectsResult listRedisKeys(const ConnParams& p, Deadline deadline) {
  constexpr size_t kMaxKeys = 200;
  ObjectsResult out;
  auto c = connectRedis(p, deadline);
  if (!c) {
    out.Message = c.error().message;
    return out;
  }
  std::vector<std::string> keys;
  std::string cursor = "0";
  do {
    auto page = (*c)->Command({"SCAN", cursor, "MATCH", "*", "COUNT", "50"});
    if (!page) {
      out.Message = page.error().message;
      return out;
    }
    if (page->type != RedisReply::Type::Array || page->elements.size() != 2) {
      out.Message = "SCAN 回复格式不对";
      return out;
    }
    cursor = renderRedisReply(page->elements[0]);
    for (std::string& k : texts(page->elements[1])) keys.push_back(std::move(k));
  } while (cursor != "0" && keys.size() < kMaxKeys);
  if (keys.size() > kMaxKeys) keys.resize(kMaxKeys);

  ObjectNode folder{"folder", "键", "", "", {}};
  for (std::string& k : keys) folder.Children.push_back(ObjectNode{"key", std::move(k), "", "", {}});
  out.OK = true;
  out.Message = fmt::format("{} 个键", keys.size());
  if (keys.size() == kMaxKeys) out.Message += "（已截断）";
  out.Nodes = std::vector<ObjectNode>{std::move(folder)};
  return out;
}

Result describeRedisKey(const std::string& key, const ConnParams& p, Deadline deadline) {
  auto c = connectRedis(p, deadline);
  if (!c) return Failed(redisErrMsg(c.error().message), "describe");
  auto type = (*c)->Command({"TYPE", key});
  if (!type) return Failed(redisErrMsg(type.error().message), "describe");
  auto ttl = (*c)->Command({"TTL", key});
  const int64_t seconds = ttl && ttl->type == RedisReply::Type::Integer ? ttl->integer : 0;
  return redisGrid({"property", "value"},
                   {{"key", key}, {"type", renderRedisReply(*type)}, {"ttl", formatTTL(seconds)}}, "键信息",
                   "describe");
}

Result browseRedisKey(const std::string& key, const ConnParams& p, Deadline deadline) {
  constexpr size_t kPreview = 100;
  auto c = connectRedis(p, deadline);
  if (!c) return Failed(redisErrMsg(c.error().message), "browse");
  auto typeReply = (*c)->Command({"TYPE", key});
  if (!typeReply) return Failed(redisErrMsg(typeReply.error().message), "browse");
  const std::string type = renderRedisReply(*typeReply);

  std::vector<std::string> columns;
  std::vector<std::string> words;
  if (type == "string") {
    columns = {"key", "value"};
    words = {"GET", key};
  } else if (type == "hash") {
    columns = {"field", "value"};
    words = {"HGETALL", key};
  } else if (type == "list") {
    columns = {"index", "value"};
    words = {"LRANGE", key, "0", std::to_string(kPreview)};
  } else if (type == "set") {
    columns = {"member"};
    words = {"SMEMBERS", key};
  } else if (type == "zset") {
    columns = {"member", "score"};
    words = {"ZRANGE", key, "0", std::to_string(kPreview), "WITHSCORES"};
  } else {
    return redisGrid({"key", "type"}, {{key, type}}, "已读取类型", "browse");
  }
  auto reply = (*c)->Command(words);
  if (!reply) return Failed(redisErrMsg(reply.error().message), "browse");
  if (type == "string") return redisGrid(columns, {{key, renderRedisReply(*reply)}}, "1 行", "browse");

  // Lists and sorted sets are asked for one element more than shown: it tells that more exist.
  const std::vector<std::string> items = texts(*reply);
  std::vector<std::vector<std::string>> rows;
  bool cut = reply->cut;
  if (type == "list" || type == "set") {
    cut = cut || items.size() > kPreview;
    for (size_t i = 0; i < items.size() && i < kPreview; ++i)
      rows.push_back(type == "list" ? std::vector<std::string>{std::to_string(i), items[i]}
                                    : std::vector<std::string>{items[i]});
  } else {
    if (type == "zset") cut = cut || items.size() > 2 * kPreview;
    for (size_t i = 0; i + 1 < items.size() && (type == "hash" || rows.size() < kPreview); i += 2) {
      std::string second = items[i + 1];
      // Scores never in exponent form.
      if (type == "zset") second = formatFloat(std::strtod(second.c_str(), nullptr));
      rows.push_back({items[i], std::move(second)});
    }
  }
  std::string message = fmt::format("{} 行", rows.size());
  if (cut) message += "（已截断）";
  return redisGrid(columns, std::move(rows), message, "browse");
}

}  // namespace dbquery
