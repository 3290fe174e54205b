// Forwards through a saved SSH host against the real servers of scripts/services.sh: the sshd
// that takes the run's key (PELLMOR_TEST_SSH_*) forwarding to the run's MariaDB and PostgreSQL.
// Without them, as in a local unit run, the tests are skipped. The ssh found on PATH is the
// system's client started with the test's own configuration file, since ssh reads the user's
// configuration from the account's home folder and not from anything a test could point.
#include "remote/tunnel.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dbquery/run.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "unit/remote/loopback.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::EnvValue("PELLMOR_TEST_SSH_PORT").empty() || platform::EnvValue("PELLMOR_TEST_MARIADB_PORT").empty())
      GTEST_SKIP() << "no sshd and database servers of the test run";
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    std::random_device rd;
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("tunnel-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_ / "bin");
    knownHosts_ = platform::EnvValue("PELLMOR_TEST_SSH_KNOWN_HOSTS");
    identity_ = platform::EnvValue("PELLMOR_TEST_SSH_KEY");
    realSsh_ = platform::FindOnPath("ssh");
    writeClient();
    oldPath_ = platform::EnvValue("PATH");
    setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The configuration the user's own would hold, and an ssh on PATH that reads it.
  void writeClient() {
    const fs::path config = dir_ / "ssh_config";
    std::ofstream(config) << "Host *\n  IdentityFile " << identity_ << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                          << knownHosts_ << "\n  StrictHostKeyChecking yes\n";
    const fs::path ssh = dir_ / "bin" / "ssh";
    std::ofstream(ssh) << "#!/bin/sh\nexec " << realSsh_ << " -F " << config << " \"$@\"\n";
    fs::permissions(ssh, fs::perms::owner_all);
  }

  static TunnelRoute Route(int64_t sshPort, int64_t dbPort) {
    return {"bastion", {"ssh", "127.0.0.1", sshPort, platform::EnvValue("PELLMOR_TEST_SSH_USER")}, "", "", "127.0.0.1",
            dbPort};
  }
  static int64_t SshPort() { return std::stoll(platform::EnvValue("PELLMOR_TEST_SSH_PORT")); }

  static dbquery::ConnParams Through(const std::string& engine, const TunnelLease& lease) {
    return {engine,
            "127.0.0.1",
            lease.Port(),
            platform::EnvValue("PELLMOR_TEST_DB_USER"),
            platform::EnvValue("PELLMOR_TEST_DB_PASSWORD"),
            platform::EnvValue("PELLMOR_TEST_DB_NAME"),
            "",
            false,
            false};
  }

  fs::path dir_;
  std::string knownHosts_, identity_, oldPath_, realSsh_;
};

TEST_F(TunnelTest, QueriesGoThroughOneReusedForwardThatClosesWhenIdle) {
  Tunnels tunnels({{}, std::chrono::seconds(60)});
  for (const auto& [engine, portVar] :
       {std::pair{"mariadb", "PELLMOR_TEST_MARIADB_PORT"}, std::pair{"postgres", "PELLMOR_TEST_POSTGRES_PORT"}}) {
    const auto route = Route(SshPort(), std::stoll(platform::EnvValue(portVar)));
    auto first = tunnels.Acquire(route);
    ASSERT_TRUE(first) << engine << ": " << first.error().message;
    auto r = dbquery::Run("SELECT 40 + 2", Through(engine, *first));
    ASSERT_TRUE(r.OK) << engine << ": " << r.Message;
    ASSERT_TRUE(r.Rows && !r.Rows->empty());
    EXPECT_EQ(r.Rows->at(0).at(0), "42");

    // A second call while the first holds the forward, and one after it let go: the same one.
    auto second = tunnels.Acquire(route);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->Port(), first->Port());
    const int64_t port = first->Port();
    *first = TunnelLease();
    *second = TunnelLease();
    auto third = tunnels.Acquire(route);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Port(), port);

    // A read-only profile stays read-only through the forward.
    dbquery::ConnParams ro = Through(engine, *third);
    ro.ReadOnly = true;
    auto write = dbquery::Run("CREATE TABLE tunnel_ro_probe (x INT)", ro);
    EXPECT_FALSE(write.OK) << engine;

    // Held, it outlives any idle time; let go, it closes once the idle time has passed.
    tunnels.CloseIdle(Clock::now() + std::chrono::hours(1));
    EXPECT_EQ(tunnels.OpenCount(), 1u) << engine;
    *third = TunnelLease();
    tunnels.CloseIdle(Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(tunnels.OpenCount(), 1u) << engine;
    tunnels.CloseIdle(Clock::now() + std::chrono::seconds(61));
    EXPECT_EQ(tunnels.OpenCount(), 0u) << engine;
    EXPECT_FALSE(platform::TcpDial("127.0.0.1:" + std::to_string(port), std::chrono::seconds(2))) << engine;
  }
}

// The ssh process of a forward, found by its -L argument.
int SshOf(int64_t port) {
  const std::string needle = "127.0.0.1:" + std::to_string(port) + ":";
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), {});
    if (cmd.find(needle) != std::string::npos && cmd.find("-N") != std::string::npos) {
      try {
        return std::stoi(e.path().filename().string());
      } catch (...) {
      }
    }
  }
  return 0;
}

TEST_F(TunnelTest, AForwardThatDiedIsOpenedAgain) {
  Tunnels tunnels({{}, std::chrono::seconds(60)});
  const auto route = Route(SshPort(), std::stoll(platform::EnvValue("PELLMOR_TEST_MARIADB_PORT")));
  int64_t port = 0;
  {
    auto lease = tunnels.Acquire(route);
    ASSERT_TRUE(lease) << lease.error().message;
    port = lease->Port();
  }
  const int pid = SshOf(port);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  while (platform::ProcessAlive(pid)) std::this_thread::yield();

  auto again = tunnels.Acquire(route);
  ASSERT_TRUE(again) << again.error().message;
  auto r = dbquery::Run("SELECT 1", Through("mariadb", *again));
  EXPECT_TRUE(r.OK) << r.Message;
  EXPECT_EQ(tunnels.OpenCount(), 1u);
}

TEST_F(TunnelTest, EachFailureSaysWhatWentWrong) {
  const int64_t db = std::stoll(platform::EnvValue("PELLMOR_TEST_MARIADB_PORT"));
  testing::LoopbackPort closed(testing::LoopbackPort::Kind::Refusing);
  const std::string wrongKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  struct Case {
    const char* what;
    std::string knownHosts;  // "" keeps the run's file
    std::string identity;    // "" keeps the run's key
    int64_t sshPort;
    int64_t dbPort;
    std::string error;
  };
  const Case cases[] = {
      {"unknown host key", "empty", "", SshPort(), db,
       "SSH 主机「bastion」的主机密钥未知：请先在终端中连接一次并确认密钥"},
      {"changed host key", "wrong", "", SshPort(), db,
       "SSH 主机「bastion」的主机密钥已改变：可能有人冒充该主机，核实后请更新 known_hosts"},
      {"no key the server takes", "", "/dev/null", SshPort(), db,
       "SSH 主机「bastion」拒绝了登录：用户名、密码或密钥不对"},
      {"SSH host down", "", "", closed.Port(), db, "无法连接 SSH 主机「bastion」：connect to host 127.0.0.1 port "},
      {"database refused from the SSH host", "", "", SshPort(), closed.Port(),
       "SSH 主机「bastion」连不上数据库 127.0.0.1:" + std::to_string(closed.Port()) +
           "：connect failed: Connection refused"},
  };
  const std::string runKnownHosts = knownHosts_;
  for (const auto& c : cases) {
    knownHosts_ = runKnownHosts;
    identity_ = platform::EnvValue("PELLMOR_TEST_SSH_KEY");
    if (c.knownHosts == "empty") {
      knownHosts_ = (dir_ / "known_hosts_empty").string();
      std::ofstream(knownHosts_).flush();
    } else if (c.knownHosts == "wrong") {
      knownHosts_ = (dir_ / "known_hosts_wrong").string();
      std::ofstream(knownHosts_) << "[127.0.0.1]:" << c.sshPort << " " << wrongKey << "\n";
    }
    if (!c.identity.empty()) identity_ = c.identity;
    writeClient();
    Tunnels tunnels({{}, std::chrono::seconds(60)});
    auto lease = tunnels.Acquire(Route(c.sshPort, c.dbPort));
    ASSERT_FALSE(lease) << c.what;
    EXPECT_EQ(lease.error().message.substr(0, c.error.size()), c.error) << c.what << ": " << lease.error().message;
    EXPECT_EQ(tunnels.OpenCount(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace remote
