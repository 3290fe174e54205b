/*
 * Runs Redis commands for a profile and shapes the replies into grids, a key tree or error texts.
 * Each entry point opens its own connection through the client module, sends its commands one
 * after another on it, and lets the unique_ptr close it on return. Replies arrive as trees and are
 * flattened to text by one recursive renderer, which the command line, the key list and the
 * previews share. On a read-only profile the server is first asked what a typed command may do,
 * and only then is the command sent.
 */
#include "dbquery/redis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "common/text.h"
#include "dbquery/errors.h"
#include "dbquery/redis_client.h"
#include "platform/module.h"

// Defined only where the client is linked in (test programs).
extern "C" const PellmorRedisModule* pellmor_redis_module() __attribute__((weak));

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

// Shortest form; exponent form only for magnitudes below 0.0001 or from 1e21 on.
std::string formatReplyFloat(double v) {
  // NaN and infinities leave first, so the magnitude test below sees finite numbers only. Zero is
  // kept out of the exponent form by its own test: 0.00001 gives "1e-05", while 0 goes to
  // formatFloat.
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

// A connection through the client module. `say` words a failure of the connection; the module's
// own failure ("Redis 客户端不可用：…") is said as it is.
Expected<std::unique_ptr<RedisConnection>> connectRedis(const ConnParams& p, Deadline deadline,
                                                        std::string (*say)(std::string_view)) {
  // The module's error returns before `say` is applied; a failed connect passes through it.
  // Callers give redisErrMsg for worded texts or asIs for the raw one.
  auto client = RedisClient();
  if (!client) return tl::unexpected(client.error());
  // An empty host means the local machine, and the port is clamped before narrowing to int, so a
  // stored 70000 becomes 65535 rather than an arbitrary value.
  auto c =
      (*client)->connect(p.Host.empty() ? "127.0.0.1" : p.Host, static_cast<int>(std::clamp<int64_t>(p.Port, 0, 65535)),
                         p.Password, redisDBIndex(p.DBName), deadline);
  if (!c) return Fail(say(c.error().message));
  return c;
}

std::string asIs(std::string_view error) { return std::string(error); }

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
  // COMMAND INFO answers an array with one entry per name asked. An unknown name comes back as nil
  // instead of an array, which ends here with false.
  if (info.elements.empty() || info.elements[0].type != RedisReply::Type::Array) return false;
  const RedisReply& command = info.elements[0];
  if (command.elements.size() < 3) return false;
  // Entry layout: element 0 is the name, 2 the flags and 6 the ACL categories.
  for (const RedisReply& flag : command.elements[2].elements)
    if (flag.text == "write" || flag.text == "may_replicate") return true;
  const bool readOnlyForm = command.elements[0].text.ends_with("_ro");
  // Servers that send shorter entries have no categories, so there the flags alone decide.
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

// The weak symbol's address is null where the client is not linked in, so the module and symbol
// names and the ABI number are passed along with it.
Expected<const PellmorRedisModule*> RedisClient() {
  return platform::ClientTable(pellmor_redis_module, kRedisModuleName, "pellmor_redis_module", kRedisModuleAbi,
                               "Redis 客户端不可用：");
}

std::vector<std::string> splitArgs(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  bool escaped = false, quoted = false;
  // Quotes group without ending a word, and a backslash works inside them too: a"b c"d gives the
  // one word "ab cd", and "a\"b" in quotes gives a"b.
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
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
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
      // Nested arrays recurse, so 1, (a, b) shows as "[1 [a b]]".
      for (size_t i = 0; i < r.elements.size(); ++i) out += (i ? " " : "") + renderRedisReply(r.elements[i]);
      return out + "]";
    }
    case RedisReply::Type::Map: {
      std::vector<std::pair<std::string, std::string>> pairs;
      // Elements come as key, value in turn; the bound i + 1 leaves out a last key that has no
      // value.
      for (size_t i = 0; i + 1 < r.elements.size(); i += 2)
        pairs.emplace_back(renderRedisReply(r.elements[i]), renderRedisReply(r.elements[i + 1]));
      // Sorting by rendered key gives the same text whatever order the server sent: b=2, a=1 shows
      // as "map[a:1 b:2]".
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
  // from_chars takes no leading plus, so it is removed by hand: "+3" gives 3.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "3x" stops early, "-1" is negative and a value beyond int64
  // reports a range error, so all of them give 0.
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || v < 0) return 0;
  return v;
}

std::string formatTTL(int64_t seconds) {
  if (seconds < 0) return "无过期";
  // 3725 gives h = 1, leaves 125 for m = 2, and s = 5: "1h2m5s". Smaller units stay even at zero,
  // so 60 is "1m0s".
  const int64_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

std::string redisErrMsg(std::string_view error) {
  const std::string e(error);
  // Matching uses a lower-cased copy, while the messages quote the error as it came. The first
  // matching group wins.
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
  // The raw error is passed up, without the wording of redisErrMsg.
  auto c = connectRedis(p, deadline, asIs);
  if (!c) return tl::unexpected(c.error());
  auto r = (*c)->Command({"PING"});
  if (!r) return tl::unexpected(r.error());
  return {};
}

Result runRedis(const std::string& command, const ConnParams& p, Deadline deadline) {
  const std::vector<std::string> words = splitArgs(command);
  // Checked before connecting, so a blank line costs no connection.
  if (words.empty()) return Failed("请输入 Redis 命令", "redis");
  auto c = connectRedis(p, deadline, redisErrMsg);
  if (!c) return Failed(c.error().message, "redis");
  if (p.ReadOnly) {
    auto changes = (*c)->Command({"COMMAND", "INFO", words[0]});
    // If the server does not answer the question, the command is not sent: a read-only profile
    // runs nothing it could not check.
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
  auto c = connectRedis(p, deadline, asIs);
  if (!c) {
    out.Message = c.error().message;
    return out;
  }
  std::vector<std::string> keys;
  std::string cursor = "0";
  // The cursor decides the end, not the page: SCAN may answer an empty page with more to come, and
  // "0" means the round is complete. COUNT is only a hint, so a page can overshoot the limit and
  // the list is trimmed afterwards.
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
    // Rendering gives the cursor as text, ready to be sent back in the next SCAN.
    cursor = renderRedisReply(page->elements[0]);
    for (std::string& k : texts(page->elements[1])) keys.push_back(std::move(k));
  } while (cursor != "0" && keys.size() < kMaxKeys);
  if (keys.size() > kMaxKeys) keys.resize(kMaxKeys);

  ObjectNode folder{"folder", "键", "", "", {}};
  // Moving the names out leaves the size of keys unchanged, and the message below still counts
  // them.
  for (std::string& k : keys) folder.Children.push_back(ObjectNode{"key", std::move(k), "", "", {}});
  out.OK = true;
  out.Message = fmt::format("{} 个键", keys.size());
  if (keys.size() == kMaxKeys) out.Message += "（已截断）";
  out.Nodes = std::vector<ObjectNode>{std::move(folder)};
  return out;
}

Result describeRedisKey(const std::string& key, const ConnParams& p, Deadline deadline) {
  auto c = connectRedis(p, deadline, redisErrMsg);
  if (!c) return Failed(c.error().message, "describe");
  // TYPE and TTL are separate commands, so the two answers belong to slightly different moments.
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
  auto c = connectRedis(p, deadline, redisErrMsg);
  if (!c) return Failed(c.error().message, "browse");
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
    // LRANGE and ZRANGE include both ends: 0 to 100 asks for 101 elements, one more than kPreview.
    words = {"LRANGE", key, "0", std::to_string(kPreview)};
  } else if (type == "set") {
    columns = {"member"};
    // SMEMBERS takes no range, so a set arrives whole, up to the reply limits, and is shortened
    // when the rows are built.
    words = {"SMEMBERS", key};
  } else if (type == "zset") {
    columns = {"member", "score"};
    words = {"ZRANGE", key, "0", std::to_string(kPreview), "WITHSCORES"};
  } else {
    // Types without a preview end here, among them streams and "none", the answer for a missing
    // key.
    return redisGrid({"key", "type"}, {{key, type}}, "已读取类型", "browse");
  }
  auto reply = (*c)->Command(words);
  if (!reply) return Failed(redisErrMsg(reply.error().message), "browse");
  // Must return before the elements are read: a text reply has none, and the value would be lost.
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
    // WITHSCORES sends member and score in turn, so 101 members make 202 items, above the 200 that
    // 100 rows use.
    if (type == "zset") cut = cut || items.size() > 2 * kPreview;
    // Two items make one row. Sorted sets stop at kPreview rows, while a hash shows every pair
    // received, so only the reply limits can mark it as cut.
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
