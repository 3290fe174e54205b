// The Redis client module (pellmor-redis.so): the only code that links hiredis.
#include <algorithm>
#include <memory>

#include <hiredis/hiredis.h>

#include "dbquery/redis_client.h"
#include "dbquery/redis_client/reply_reader.h"

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

// The duration is split into whole seconds and microseconds: 1.5 s gives {1, 500000}. Anything
// under 1 ms is raised to 1 ms, because a socket time-out of zero means waiting without limit.
struct timeval toTimeval(Clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 1000) us = 1000;
  return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

class HiredisConnection final : public RedisConnection {
 public:
  explicit HiredisConnection(Deadline deadline) : deadline_(deadline) {}
  ~HiredisConnection() override {
    // c_ is still null when Open found the deadline already passed. A context whose connect failed
    // is freed here too.
    if (c_) redisFree(c_);
  }
  HiredisConnection(const HiredisConnection&) = delete;
  HiredisConnection& operator=(const HiredisConnection&) = delete;

  Status Open(const std::string& host, int port, const std::string& password, int64_t dbIndex) {
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return Fail(kDeadlineExceeded);
    c_ = redisConnectWithTimeout(host.c_str(), std::clamp(port, 0, 65535), toTimeval(left));
    if (!c_) return Fail("out of memory");
    if (c_->err) return Fail(c_->errstr);
    // Commands read through reader_, so it has to exist before AUTH. It only borrows the context's
    // reader, which redisFree releases in the destructor body while reader_ is still alive.
    reader_.emplace(c_->reader);
    if (!password.empty()) {
      auto r = Command({"AUTH", password});
      if (!r) return tl::unexpected(r.error());
    }
    if (dbIndex > 0) {
      auto r = Command({"SELECT", std::to_string(dbIndex)});
      if (!r) return tl::unexpected(r.error());
    }
    return {};
  }

  // Only the outermost reply is judged: an error or nil inside an array comes back as one of its
  // elements.
  Expected<RedisReply> Command(const std::vector<std::string>& words) override {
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
    // Pointers into words are passed with explicit lengths, so an argument may hold spaces or NUL
    // bytes.
    for (const std::string& w : words) {
      argv.push_back(w.data());
      lens.push_back(w.size());
    }
    if (redisAppendCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
      return Fail(c_->errstr);
    // One write may take only part of the buffer; done is set once nothing is left, and the
    // time-out is renewed before each try.
    for (int done = 0; !done;) {
      if (Status s = Wait(); !s) return tl::unexpected(s.error());
      if (redisBufferWrite(c_, &done) != REDIS_OK) return Fail(ioError());
    }
    // The parser is asked before the socket, so a read happens only when the bytes at hand do not
    // make a whole reply.
    for (;;) {
      auto reply = reader_->Next();
      if (!reply) return tl::unexpected(reply.error());
      if (*reply) return std::move(**reply);
      if (Status s = Wait(); !s) return tl::unexpected(s.error());
      if (redisBufferRead(c_) != REDIS_OK) return Fail(ioError());
    }
  }

  // Does not block: it sets the socket time-out to what is left, so 12 s into a 30 s deadline the
  // next read or write may take 18 s.
  Status Wait() {
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return Fail(kDeadlineExceeded);
    if (redisSetTimeout(c_, toTimeval(left)) != REDIS_OK) return Fail(c_->errstr);
    return {};
  }

  // A socket time-out surfaces as a plain I/O error; past the deadline it is reported as the
  // deadline.
  std::string ioError() const { return Clock::now() >= deadline_ ? kDeadlineExceeded : c_->errstr; }

  Deadline deadline_;
  redisContext* c_ = nullptr;
  std::optional<RedisReplyReader> reader_;
};

RedisConnectionOrError connectRedis(const std::string& host, int port, const std::string& password, int64_t dbIndex,
                                    Deadline deadline) {
  auto c = std::make_unique<HiredisConnection>(deadline);
  if (Status s = c->Open(host, port, password, dbIndex); !s) return tl::unexpected(s.error());
  return std::unique_ptr<RedisConnection>(std::move(c));
}

constexpr PellmorRedisModule kModule{kRedisModuleAbi, connectRedis};

}  // namespace

}  // namespace dbquery

extern "C" __attribute__((visibility("default"))) const PellmorRedisModule* pellmor_redis_module() {
  return &dbquery::kModule;
}
