// Redis profiles: the pure rules (command line, reply texts, TTL, database index, messages), then
// the real servers that scripts/services.sh starts (PELLMOR_TEST_REDIS_PORT without a password,
// PELLMOR_TEST_REDIS_AUTH_PORT with PELLMOR_TEST_REDIS_PASSWORD; skipped without them). Each test
// works in a database index of its own, so tests running side by side never meet. A hostile peer
// that no real server can play is a small socket server of the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "dbquery/objects.h"
#include "dbquery/open.h"
#include "dbquery/redis.h"
#include "dbquery/run.h"
#include "platform/files.h"
#include "unit/dbquery/peak_memory.h"

namespace dbquery {
namespace {

using Strings = std::vector<std::string>;
using Grid = std::vector<Strings>;
using T = RedisReply::Type;

RedisReply text(std::string s) { return {T::Text, std::move(s), 0, 0, false, {}, false}; }
RedisReply integer(int64_t v) { return {T::Integer, "", v, 0, false, {}, false}; }
RedisReply number(double v) { return {T::Float, "", 0, v, false, {}, false}; }
RedisReply boolean(bool v) { return {T::Bool, "", 0, 0, v, {}, false}; }
RedisReply nil() { return {}; }
RedisReply list(T type, std::vector<RedisReply> e) { return {type, "", 0, 0, false, std::move(e), false}; }

TEST(RedisText, SplitArgs) {
  const std::pair<std::string, Strings> cases[] = {
      {R"(set "my key" "a b")", {"set", "my key", "a b"}},
      {R"(get a\ b)", {"get", "a b"}},
      {R"("")", {}},
      {"  \t\r\n ", {}},
      {R"(set k "say \"hi\"")", {"set", "k", R"(say "hi")"}},
      {R"(set k 'a b')", {"set", "k", "'a", "b'"}},
      {R"(echo a""b "x"y)", {"echo", "ab", "xy"}},
      {"echo \"open quote", {"echo", "open quote"}},
      {"echo trailing\\", {"echo", "trailing"}},
      {"echo \"多 字\" \\\\", {"echo", "多 字", "\\"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(splitArgs(line), want) << line;
}

TEST(RedisText, RenderReplyTrees) {
  const std::pair<RedisReply, std::string> cases[] = {
      {text("OK"), "OK"},
      {integer(-7), "-7"},
      {number(1.5), "1.5"},
      {number(0.0001), "0.0001"},
      {number(0.00001234), "1.234e-05"},
      {number(123456789), "123456789"},
      {number(1e20), "100000000000000000000"},
      {number(1e21), "1e+21"},
      {number(0), "0"},
      {boolean(true), "true"},
      {boolean(false), "false"},
      {list(T::Array, {text("a"), nil(), integer(3), list(T::Array, {text("x"), text("y")})}), "[a <nil> 3 [x y]]"},
      {list(T::Array, {}), "[]"},
      {list(T::Map, {text("b"), integer(2), text("a"), boolean(true)}), "map[a:true b:2]"},
  };
  for (const auto& [reply, want] : cases) EXPECT_EQ(renderRedisReply(reply), want) << want;
}

TEST(RedisText, TTLIndexAndMessages) {
  const std::pair<int64_t, std::string> ttls[] = {{-1, "无过期"},   {-2, "无过期"},    {0, "0s"},
                                                  {59, "59s"},      {90, "1m30s"},     {3600, "1h0m0s"},
                                                  {3725, "1h2m5s"}, {90061, "25h1m1s"}};
  for (const auto& [s, want] : ttls) EXPECT_EQ(formatTTL(s), want) << s;

  const std::pair<std::string, int64_t> indexes[] = {{"", 0},  {"3", 3},  {" 3 ", 3}, {"-1", 0},
                                                     {"x", 0}, {"3x", 0}, {"+4", 4},  {"99999999999999999999", 0}};
  for (const auto& [name, want] : indexes) EXPECT_EQ(redisDBIndex(name), want) << name;

  const std::pair<std::string, std::string> messages[] = {
      {"NOAUTH Authentication required.", "Redis 需要密码：请在连接里填写密码（NOAUTH Authentication required.）"},
      {"WRONGPASS invalid username-password pair", "Redis 密码错误（WRONGPASS invalid username-password pair）"},
      {"ERR invalid password", "Redis 密码错误（ERR invalid password）"},
      {"WRONGTYPE Operation against a key holding the wrong kind of value",
       "Redis 类型不匹配：该键不是此命令支持的类型（WRONGTYPE Operation against a key holding the wrong kind of "
       "value）"},
      {"Connection refused", "无法连接 Redis：请检查主机、端口是否可达（Connection refused）"},
      {"Connection timed out", "无法连接 Redis：请检查主机、端口是否可达（Connection timed out）"},
      {"Name or service not known", "无法连接 Redis：请检查主机、端口是否可达（Name or service not known）"},
      {"ERR unknown command 'FOO'", "Redis 错误：ERR unknown command 'FOO'"},
  };
  for (const auto& [error, want] : messages) EXPECT_EQ(redisErrMsg(error), want);
}

ConnParams redisAt(int port, int db, const std::string& password = "") {
  ConnParams p;
  p.Engine = " Redis ";
  p.Host = "127.0.0.1";
  p.Port = port;
  p.Password = password;
  p.DBName = std::to_string(db);
  return p;
}

std::string cell(const Result& r) { return r.Rows && !r.Rows->empty() ? (*r.Rows)[0][0] : "<none>"; }

class RedisServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string port = platform::EnvValue("PELLMOR_TEST_REDIS_PORT");
    if (port.empty()) GTEST_SKIP() << "PELLMOR_TEST_REDIS_PORT is not set (no Redis server)";
    port_ = std::stoi(port);
  }
  // A fresh database of this test.
  ConnParams db(int index) {
    ConnParams p = redisAt(port_, index);
    ok(p, "FLUSHDB");
    return p;
  }
  Result ok(const ConnParams& p, const std::string& command) {
    Result r = dbquery::Run(command, p);
    EXPECT_TRUE(r.OK) << command << ": " << r.Message;
    return r;
  }
  int port_ = 0;
};

TEST_F(RedisServer, CommandLineAndReplies) {
  ConnParams p = db(1);
  Result set = ok(p, R"(set "my key" "a b")");
  EXPECT_EQ(set.Kind, "redis");
  EXPECT_EQ(set.Message, "OK");
  EXPECT_EQ(set.Columns, Strings{"result"});
  EXPECT_EQ(cell(set), "OK");
  EXPECT_EQ(cell(ok(p, R"(get my\ key)")), "a b");
  EXPECT_EQ(cell(ok(p, "rpush l x y")), "2");
  EXPECT_EQ(cell(ok(p, "lrange l 0 -1")), "[x y]");
  EXPECT_EQ(cell(ok(p, "mget l nothing \"my key\"")), "[<nil> <nil> a b]");

  const std::pair<std::string, std::string> failures[] = {
      {R"("")", "请输入 Redis 命令"},
      {"get nothing", "Redis 错误：空回复 (nil)"},
      {"lpush \"my key\" z",
       "Redis 类型不匹配：该键不是此命令支持的类型（WRONGTYPE Operation against a key holding the wrong kind of "
       "value）"},
      {"nosuchcommand", "Redis 错误：ERR unknown command 'nosuchcommand', with args beginning with: "},
  };
  for (const auto& [command, want] : failures) {
    Result r = dbquery::Run(command, p);
    EXPECT_FALSE(r.OK) << command;
    EXPECT_EQ(r.Message, want);
    EXPECT_EQ(r.Kind, "redis");
  }
  Result ping = Ping(p);
  EXPECT_TRUE(ping.OK) << ping.Message;
  EXPECT_EQ(ping.Message, fmt::format("已连接 Redis：127.0.0.1:{}", port_));
}

TEST_F(RedisServer, DatabaseIndexOfTheProfile) {
  ConnParams three = db(3);
  ok(three, "set where three");
  ConnParams spaced = redisAt(port_, 3);
  spaced.DBName = " 3 ";
  Result r = ok(spaced, "get where");
  EXPECT_EQ(cell(r), "three");
  for (std::string name : {"", "-3", "three"}) {
    ConnParams zero = redisAt(port_, 0);
    zero.DBName = name;
    EXPECT_EQ(dbquery::Run("get where", zero).Message, "Redis 错误：空回复 (nil)") << name;
  }
}

TEST_F(RedisServer, PasswordsAndRefusals) {
  const std::string authPort = platform::EnvValue("PELLMOR_TEST_REDIS_AUTH_PORT");
  ASSERT_FALSE(authPort.empty());
  const int port = std::stoi(authPort);
  const std::string password = platform::EnvValue("PELLMOR_TEST_REDIS_PASSWORD");

  Result noPassword = dbquery::Run("ping", redisAt(port, 0));
  EXPECT_EQ(noPassword.Message, "Redis 需要密码：请在连接里填写密码（NOAUTH Authentication required.）");
  Result wrong = dbquery::Run("ping", redisAt(port, 0, "not-" + password));
  EXPECT_EQ(wrong.Message.rfind("Redis 密码错误（WRONGPASS", 0), 0u) << wrong.Message;
  Result right = dbquery::Run("ping", redisAt(port, 10, password));
  EXPECT_TRUE(right.OK) << right.Message;
  EXPECT_EQ(cell(right), "PONG");
  ObjectsResult keys = ListObjects(redisAt(port, 0));
  EXPECT_FALSE(keys.OK);
  EXPECT_EQ(keys.Message, "NOAUTH Authentication required.") << "the listing keeps the client's text";

  // A port where nothing listens.
  Result refused = dbquery::Run("ping", redisAt(1, 0));
  EXPECT_EQ(refused.Message, "无法连接 Redis：请检查主机、端口是否可达（Connection refused）");
  EXPECT_EQ(Ping(redisAt(1, 0)).Message, "无法连接主机：请检查 IP、端口，以及目标服务是否已启动");
}

TEST_F(RedisServer, PreviewByType) {
  ConnParams p = db(4);
  std::string push = "rpush list";
  for (int i = 0; i < 150; ++i) push += " e" + std::to_string(i);
  ok(p, push);
  ok(p, "set s \"中文 value\"");
  ok(p, "hset h f1 v1 f2 v2");
  ok(p, "sadd set m1 m2 m3");
  ok(p, "zadd z 1.5 a 1e30 b 2 c");
  ok(p, "xadd stream * field value");

  Result l = BrowseObject("key", "list", 10, p);
  ASSERT_TRUE(l.OK) << l.Message;
  EXPECT_EQ(l.Kind, "browse");
  EXPECT_EQ(l.Columns, (Strings{"index", "value"}));
  ASSERT_EQ(l.Rows->size(), 100u) << "the browse limit does not apply";
  EXPECT_EQ(l.Rows->front(), (Strings{"0", "e0"}));
  EXPECT_EQ(l.Rows->back(), (Strings{"99", "e99"}));
  EXPECT_EQ(l.Message, "100 行（已截断）");
  EXPECT_FALSE(l.Editable);

  Result s = BrowseObject("key", "s", 0, p);
  EXPECT_EQ(s.Columns, (Strings{"key", "value"}));
  EXPECT_EQ(*s.Rows, (Grid{{"s", "中文 value"}}));
  EXPECT_EQ(s.Message, "1 行");

  Result h = BrowseObject("key", "h", 0, p);
  EXPECT_EQ(h.Columns, (Strings{"field", "value"}));
  EXPECT_EQ(h.Rows->size(), 2u);
  EXPECT_EQ(h.Message, "2 行");

  Result set = BrowseObject("key", "set", 0, p);
  EXPECT_EQ(set.Columns, Strings{"member"});
  EXPECT_EQ(set.Message, "3 行");

  Result z = BrowseObject("key", "z", 0, p);
  EXPECT_EQ(z.Columns, (Strings{"member", "score"}));
  EXPECT_EQ(*z.Rows, (Grid{{"a", "1.5"}, {"c", "2"}, {"b", "1000000000000000000000000000000"}}));
  EXPECT_EQ(z.Message, "3 行");

  // Past the preview's 100 rows, or the reply's element cap: the message says the rows were cut.
  ok(p,
     "eval \"for i = 1, 101 do redis.call('rpush', 'l101', i); redis.call('sadd', 's101', i); "
     "redis.call('zadd', 'z101', i, i) end; for i = 1, 100 do redis.call('rpush', 'l100', i) end; return 1\" 0");
  ok(p, "eval \"for i = 1, 50001 do redis.call('hset', 'wide', 'f' .. i, i) end; return 1\" 0");
  const std::tuple<std::string, size_t, std::string> previews[] = {
      {"l100", 100, "100 行"},
      {"l101", 100, "100 行（已截断）"},
      {"s101", 100, "100 行（已截断）"},
      {"z101", 100, "100 行（已截断）"},
      {"wide", (kMaxRedisReplyElements - 1) / 2, fmt::format("{} 行（已截断）", (kMaxRedisReplyElements - 1) / 2)},
  };
  for (const auto& [key, count, message] : previews) {
    Result r = BrowseObject("key", key, 0, p);
    EXPECT_EQ(r.Rows->size(), count) << key;
    EXPECT_EQ(r.Message, message) << key;
  }

  for (const std::string& key : {std::string("stream"), std::string("missing")}) {
    Result other = BrowseObject("key", key, 0, p);
    EXPECT_TRUE(other.OK);
    EXPECT_EQ(other.Message, "已读取类型");
    EXPECT_EQ(other.Columns, (Strings{"key", "type"}));
    EXPECT_EQ(*other.Rows, (Grid{{key, key == "stream" ? "stream" : "none"}}));
  }
}

TEST_F(RedisServer, DescribeKey) {
  ConnParams p = db(5);
  ok(p, "set forever v");
  ok(p, "set soon v ex 90");
  Result forever = DescribeObject("key", " forever ", p);
  ASSERT_TRUE(forever.OK) << forever.Message;
  EXPECT_EQ(forever.Kind, "describe");
  EXPECT_EQ(forever.Message, "键信息");
  EXPECT_EQ(forever.Columns, (Strings{"property", "value"}));
  EXPECT_EQ(*forever.Rows, (Grid{{"key", "forever"}, {"type", "string"}, {"ttl", "无过期"}}));
  Result soon = DescribeObject("key", "soon", p);
  const std::string ttl = (*soon.Rows)[2][1];
  EXPECT_TRUE(ttl == "1m30s" || ttl == "1m29s") << ttl;
}

TEST_F(RedisServer, KeyListingStopsAt200) {
  const std::pair<int, int> cases[] = {{6, 5}, {7, 200}, {8, 450}};
  for (const auto& [index, count] : cases) {
    ConnParams p = db(index);
    std::string mset = "mset";
    for (int i = 0; i < count; ++i) mset += fmt::format(" k{} v", i);
    ok(p, mset);
    ObjectsResult r = ListObjects(p);
    ASSERT_TRUE(r.OK) << r.Message;
    ASSERT_EQ(r.Nodes->size(), 1u);
    const ObjectNode& folder = r.Nodes->front();
    EXPECT_EQ(folder.Kind, "folder");
    EXPECT_EQ(folder.Name, "键");
    const size_t shown = std::min(count, 200);
    EXPECT_EQ(folder.Children.size(), shown);
    EXPECT_EQ(folder.Children.front().Kind, "key");
    EXPECT_EQ(r.Message, fmt::format("{} 个键", shown) + (shown == 200 ? "（已截断）" : "")) << count;
  }
}

TEST_F(RedisServer, BinaryKeyRoundTrip) {
  ConnParams p = db(9);
  const std::string key = "bin\xff\xfe\x01key";
  ok(p, "set \"" + key + "\" \"\xc0\xc1\"");
  ObjectsResult r = ListObjects(p);
  ASSERT_TRUE(r.OK) << r.Message;
  EXPECT_EQ(r.Nodes->front().Children.front().Name, key);
  Result value = BrowseObject("key", key, 0, p);
  EXPECT_EQ(*value.Rows, (Grid{{key, "\xc0\xc1"}}));
}

// Plays a peer that no real server can be: answers every command with the given bytes, then
// keeps sending filler until the client goes away when `endless` is set.
class HostilePeer {
 public:
  HostilePeer(std::string answer, bool endless) : answer_(std::move(answer)), endless_(endless) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostilePeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    if (::recv(c, buf, sizeof buf, 0) > 0) {
      bool alive = ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL) >= 0;
      const std::string filler(1 << 16, 'x');
      while (alive && endless_) alive = ::send(c, filler.data(), filler.size(), MSG_NOSIGNAL) >= 0;
      if (!endless_) ::recv(c, buf, sizeof buf, 0);
    }
    ::close(c);
  }
  std::string answer_;
  bool endless_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

using testing::peakRSSMegabytes;

TEST(RedisHostile, HugeBulkIsCutNotBuffered) {
  HostilePeer peer("$536870912\r\n", true);
  // Relative to the peak so far: the tests before this one in the process leave theirs.
  const long before = peakRSSMegabytes();
  Result r = runRedis("get big", redisAt(peer.Port(), 0), deadlineIn(std::chrono::seconds(30)));
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Message, "Redis 错误：回复中的单个值超过 32 MB，已停止读取");
  EXPECT_LT(peakRSSMegabytes() - before, 512) << "the 512 MB value was never held";
}

TEST(RedisHostile, LongArraysAreCutAndLiesAboutCountsCostNothing) {
  std::string answer = "*150000\r\n";
  for (int i = 0; i < 150000; ++i) answer += ":1\r\n";
  HostilePeer peer(answer, false);
  Result r = runRedis("lrange l 0 -1", redisAt(peer.Port(), 0), deadlineIn(std::chrono::seconds(30)));
  ASSERT_TRUE(r.OK) << r.Message;
  EXPECT_EQ(r.Message, "OK（已截断）");
  // The array itself counts as one element.
  EXPECT_EQ(cell(r).size(), 2 * (kMaxRedisReplyElements - 1) + 1);

  // A count of two billion elements announced and never sent.
  HostilePeer liar("*2147483647\r\n:1\r\n", false);
  Result cut = runRedis("lrange l 0 -1", redisAt(liar.Port(), 0), Clock::now() + std::chrono::milliseconds(500));
  EXPECT_EQ(cut.Message, "Redis 错误：操作超时，已取消");
}

}  // namespace
}  // namespace dbquery
