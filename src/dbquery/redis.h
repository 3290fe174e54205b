#pragma once
// Redis profiles: the command line, replies as text, the key tree, and the description and
// preview of one key by its type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// One answer holds at most this much text and this many elements; what comes after is read and
// dropped, and the answer is marked as cut (the client module's reader, redis_client/).
inline constexpr size_t kMaxRedisReplyBytes = 32u << 20;
inline constexpr size_t kMaxRedisReplyElements = 100000;

// A reply as a tree. The wire protocol spoken here has no booleans, floats or maps; they are
// kept so that a server answering them is shown the same way.
struct RedisReply {
  enum class Type { Text, Integer, Float, Bool, Nil, Array, Map, Error };
  Type type = Type::Nil;
  std::string text;  // Text, Error
  int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::vector<RedisReply> elements;  // Array; Map as key, value, key, value ...
  // Some elements were dropped by the limits above.
  bool cut = false;
};

// The words of a command line: blanks separate, double quotes group, a backslash takes the next
// character as it is.
[[nodiscard]] std::vector<std::string> splitArgs(std::string_view line);
// The reply shown in the grid's one cell.
[[nodiscard]] std::string renderRedisReply(const RedisReply& reply);
// The database index of a profile's database name: 0 unless a non-negative decimal number.
[[nodiscard]] int64_t redisDBIndex(std::string_view dbName);
// Seconds to live as 1h2m5s; "无过期" when negative.
[[nodiscard]] std::string formatTTL(int64_t seconds);
[[nodiscard]] std::string redisErrMsg(std::string_view error);

// Each opens its own connection (password, database index) through the client module
// (redis_client.h) and closes it before returning.
[[nodiscard]] pellmor::Status pingRedis(const ConnParams& p, Deadline deadline);
[[nodiscard]] Result runRedis(const std::string& command, const ConnParams& p, Deadline deadline);
[[nodiscard]] ObjectsResult listRedisKeys(const ConnParams& p, Deadline deadline);
[[nodiscard]] Result describeRedisKey(const std::string& key, const ConnParams& p, Deadline deadline);
[[nodiscard]] Result browseRedisKey(const std::string& key, const ConnParams& p, Deadline deadline);

}  // namespace dbquery
