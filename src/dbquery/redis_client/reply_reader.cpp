/*
 * Makes the hiredis parser build RedisReply trees directly, counting elements and bytes while
 * values arrive. Next asks the parser for a reply, and the parser calls the create functions
 * below, which hand their node to attach. There a node joins its parent or is replaced by the
 * shared dropped node. The running counts sit in the reader's RedisReadState, reached through
 * privdata, and start afresh after each whole reply.
 */
#include "dbquery/redis_client/reply_reader.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <hiredis/hiredis.h>

namespace dbquery {

namespace {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

// Children of a dropped element are dropped too; this stands for all of them.
RedisReply dropped;

// The pointer returned becomes the parent object of the values nested in this one, so returning
// &dropped makes the whole subtree fall away.
void* attach(const redisReadTask* task, RedisReply&& node, size_t bytes) {
  auto* state = static_cast<RedisReadState*>(task->privdata);
  // The outermost value is kept whatever its size and resets the counts; it is the one node
  // allocated by itself.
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
  // The address holds only until the next sibling is pushed. That is enough, because the parser
  // finishes a value with all its children before it starts the next sibling.
  return &parent->elements.back();
}

void* createString(const redisReadTask* task, char* s, size_t len) {
  RedisReply r;
  r.type = task->type == REDIS_REPLY_ERROR ? RedisReply::Type::Error : RedisReply::Type::Text;
  auto* state = static_cast<RedisReadState*>(task->privdata);
  // A text that would pass the byte limit is not copied; attach does the same sum and drops the
  // node.
  if (task->parent && (state->bytes + len > kMaxRedisReplyBytes)) return attach(task, std::move(r), len);
  r.text.assign(s, len);
  return attach(task, std::move(r), len);
}

void* createArray(const redisReadTask* task, int elements) {
  RedisReply r;
  r.type = RedisReply::Type::Array;
  // The count is the peer's word: room grows with what really arrives.
  r.elements.reserve(static_cast<size_t>(std::clamp(elements, 0, 1024)));
  // An array counts as one element and no bytes, so nested empty arrays are bounded by the element
  // limit alone.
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
  // Dropped is a static object and must not be deleted. Deleting a root frees its whole tree.
  if (obj != &dropped) delete static_cast<RedisReply*>(obj);
}

redisReplyObjectFunctions kReplyFunctions = {createString, createArray, createInteger, createNil, freeObject};

}  // namespace

RedisReplyReader::RedisReplyReader(redisReader* borrowed)
    : r_(borrowed ? borrowed : redisReaderCreate()), owned_(borrowed == nullptr) {
  r_->fn = &kReplyFunctions;
  // The parser keeps this address, so it must not parse again once this object is gone.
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
    // A cut anywhere below also marks the root, so a caller needs to look only there.
    reply->cut = reply->cut || state_.cut;
    state_ = {};
    return std::optional<RedisReply>(std::move(*reply));
  }
  // A single value larger than an answer may hold is never buffered whole.
  if (r_->len - r_->pos > kMaxRedisReplyBytes)
    return Fail(fmt::format("回复中的单个值超过 {} MB，已停止读取", kMaxRedisReplyBytes >> 20));
  return std::optional<RedisReply>();
}

}  // namespace dbquery
