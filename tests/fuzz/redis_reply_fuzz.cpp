// Redis command lines are typed by the user, and replies come from whatever listens on the port:
// the command splitter, and the reply reader with the renderer behind it, take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbquery/redis.h"
#include "dbquery/redis_client/reply_reader.h"

namespace {

// Every reply the reader finds in the bytes fed so far; false after a protocol error.
bool drain(dbquery::RedisReplyReader& reader) {
  for (;;) {
    auto reply = reader.Next();
    if (!reply) return false;
    if (!*reply) return true;
    (void)dbquery::renderRedisReply(**reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& word : dbquery::splitArgs(input))
    if (word.empty()) __builtin_trap();

  // Fed in two pieces, as a reply split over two reads.
  dbquery::RedisReplyReader reader;
  const size_t half = size / 2;
  if (!reader.Feed(input.substr(0, half)) || !drain(reader)) return 0;
  if (!reader.Feed(input.substr(half))) return 0;
  (void)drain(reader);
  return 0;
}
