#pragma once
// Redis replies read within the limits of redis.h (kMaxRedisReplyBytes, kMaxRedisReplyElements).
#include <optional>
#include <string_view>

#include "common/expected.h"
#include "dbquery/redis.h"

struct redisReader;

namespace dbquery {

// What the reader of one answer has kept so far.
struct RedisReadState {
  size_t elements = 0;
  size_t bytes = 0;
  bool cut = false;
};

// Turns the bytes of a connection into reply trees within the limits; what comes after a limit is
// read and dropped, and the answer is marked as cut. It works on the reader of a connection, or on
// one of its own (for bytes fed by hand).
class RedisReplyReader {
 public:
  explicit RedisReplyReader(redisReader* borrowed = nullptr);
  ~RedisReplyReader();
  RedisReplyReader(const RedisReplyReader&) = delete;
  RedisReplyReader& operator=(const RedisReplyReader&) = delete;

  [[nodiscard]] pellmor::Status Feed(std::string_view bytes);
  // The next whole reply; nothing while more bytes are needed. A protocol error, or a single value
  // whose bytes pass the limit, is an error.
  [[nodiscard]] pellmor::Expected<std::optional<RedisReply>> Next();

 private:
  redisReader* r_;
  bool owned_;
  RedisReadState state_;
};

}  // namespace dbquery
