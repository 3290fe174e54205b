// The TCP probe and the worker pool against ports on 127.0.0.1 that this test opens itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "remote/pool.h"
#include "remote/probe.h"
#include "unit/remote/loopback.h"

namespace remote {
namespace {

using testing::LoopbackPort;
using namespace std::chrono_literals;

TEST(CheckTCP, OnlineRefusedEmptyAndTimedOut) {
  LoopbackPort open(LoopbackPort::Kind::Listening), refusing(LoopbackPort::Kind::Refusing),
      full(LoopbackPort::Kind::Full);

  Result up = CheckTCP("127.0.0.1", open.Port(), 900ms);
  EXPECT_TRUE(up.Online);
  EXPECT_EQ(up.Message, "ok");
  EXPECT_LT(up.Latency, 900);
  EXPECT_EQ(up.ID, 0);

  // A refusal comes back at once but reports the whole time-out as its latency.
  Result refused = CheckTCP("127.0.0.1", refusing.Port(), 900ms);
  EXPECT_FALSE(refused.Online);
  EXPECT_EQ(refused.Latency, 900);
  EXPECT_EQ(refused.Message, "dial tcp 127.0.0.1:" + std::to_string(refusing.Port()) + ": connect: connection refused");

  Result hung = CheckTCP("127.0.0.1", full.Port(), 150ms);
  EXPECT_FALSE(hung.Online);
  EXPECT_EQ(hung.Latency, 150);
  EXPECT_EQ(hung.Message, "dial tcp 127.0.0.1:" + std::to_string(full.Port()) + ": i/o timeout");

  Result empty = CheckTCP("", 22, 900ms);
  EXPECT_FALSE(empty.Online);
  EXPECT_EQ(empty.Latency, 0);
  EXPECT_EQ(empty.Message, "主机为空");
}

TEST(CheckTCP, AddressRulesAndDefaults) {
  // A host with a colon is an IPv6 literal; port 0 means 22. A link-local address without a
  // zone cannot be dialled, which fails at once without touching the network.
  Result v6 = CheckTCP("fe80::1", 0, 900ms);
  EXPECT_FALSE(v6.Online);
  EXPECT_EQ(v6.Message.rfind("dial tcp [fe80::1]:22: connect: ", 0), 0u) << v6.Message;

  // A time-out of zero or less is 1.5 s.
  LoopbackPort refusing(LoopbackPort::Kind::Refusing);
  EXPECT_EQ(CheckTCP("127.0.0.1", refusing.Port(), 0ns).Latency, 1500);
  EXPECT_EQ(CheckTCP("127.0.0.1", refusing.Port(), -5ms).Latency, 1500);
}

TEST(CheckAll, ThirtyHostsEachReportedOnceWithItsId) {
  LoopbackPort open(LoopbackPort::Kind::Listening), refusing(LoopbackPort::Kind::Refusing);
  std::vector<Job> jobs;
  for (int i = 0; i < 30; ++i) jobs.push_back({100 + i, "127.0.0.1", i % 3 == 0 ? open.Port() : refusing.Port()});

  std::mutex mu;
  std::vector<int64_t> announced;
  auto results = CheckAll(jobs, 900ms, [&](const Result& r) {
    std::lock_guard lock(mu);
    announced.push_back(r.ID);
  });

  ASSERT_EQ(results.size(), 30u);
  std::vector<int64_t> finished;
  std::set<int64_t> ids;
  for (const auto& r : results) {
    finished.push_back(r.ID);
    ids.insert(r.ID);
    bool shouldBeUp = (r.ID - 100) % 3 == 0;
    EXPECT_EQ(r.Online, shouldBeUp) << r.ID;
    if (!shouldBeUp) {
      EXPECT_EQ(r.Latency, 900);
    }
  }
  EXPECT_EQ(ids.size(), 30u);
  EXPECT_EQ(*ids.begin(), 100);
  EXPECT_EQ(*ids.rbegin(), 129);
  std::sort(finished.begin(), finished.end());
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(finished, announced);
}

TEST(CheckAll, NoJobsNoCalls) {
  int calls = 0;
  EXPECT_TRUE(CheckAll({}, 900ms, [&](const Result&) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace remote
