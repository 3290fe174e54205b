#pragma once
// The Redis client library lives in a module of its own (redis_client/, built as
// pellmor-redis.so): linked in, it is one more library mapped and relocated in every start, most
// of which never speak to a Redis server. The module is opened on the first Redis operation and
// reached through the one table below; it answers connections of this build. Errors are the
// client's own words.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.h"
#include "dbquery/handle.h"
#include "dbquery/redis.h"

namespace dbquery {

// Raised whenever the table or RedisConnection changes shape: a module of another build is refused.
inline constexpr unsigned kRedisModuleAbi = 1;
inline constexpr const char* kRedisModuleName = "pellmor-redis.so";

// One connection for one operation; closed when destroyed. Socket time-outs follow the deadline it
// was opened with, so a silent server never outlasts it.
class RedisConnection {
 public:
  virtual ~RedisConnection() = default;
  // The reply of one command; an error reply and a nil reply are errors.
  [[nodiscard]] virtual pellmor::Expected<RedisReply> Command(const std::vector<std::string>& words) = 0;
};

using RedisConnectionOrError = pellmor::Expected<std::unique_ptr<RedisConnection>>;

}  // namespace dbquery

struct PellmorRedisModule {
  unsigned abi;  // kRedisModuleAbi of the module's build
  // Connects, then AUTH with a non-empty password and SELECT of a database index above 0.
  dbquery::RedisConnectionOrError (*connect)(const std::string& host, int port, const std::string& password,
                                             int64_t dbIndex, dbquery::Deadline deadline);
};

// The module's one exported symbol. Test programs link the client in, and the program then uses
// that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorRedisModule* pellmor_redis_module();

namespace dbquery {

// The client, the module opened on the first call (thread-safe, once); an error (in the user's
// words, naming Redis) when the module is missing, does not load or is of another build.
[[nodiscard]] pellmor::Expected<const PellmorRedisModule*> RedisClient();

}  // namespace dbquery
