// Hosts imported from an ssh configuration open as `ssh <alias>` would, against the two OpenSSH
// servers scripts/services.sh starts (a jump host and a host behind it; without them, as in a
// local unit run, the test is skipped).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/import_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remote/import/read.h"
#include "remote/terminal.h"
#include "unit/remote/loopback.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class SshAliasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::EnvValue("PELLMOR_TEST_SSH_PORT").empty()) GTEST_SKIP() << "no sshd of the test run";
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    std::random_device rd;
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("sshalias-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // A user's configuration: app-1 is reached through the jump host at jumpPort; the key, the
  // known hosts and the user of the test run apply to every host.
  std::string writeConfig(const std::string& name, const std::string& jumpPort) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "Host bastion\n  HostName 127.0.0.1\n  Port " << jumpPort
                     << "\nHost app-1\n  HostName 127.0.0.1\n  Port " << platform::EnvValue("PELLMOR_TEST_SSH_PORT")
                     << "\n  ProxyJump bastion\nHost *\n  User " << platform::EnvValue("PELLMOR_TEST_SSH_USER")
                     << "\n  IdentityFile " << platform::EnvValue("PELLMOR_TEST_SSH_KEY")
                     << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                     << platform::EnvValue("PELLMOR_TEST_SSH_KNOWN_HOSTS")
                     << "\n  StrictHostKeyChecking yes\n  BatchMode yes\n  ConnectTimeout 10\n";
    return p.string();
  }

  // The client's vector as the terminal gets it, with the test's configuration file in place of
  // the user's own and a command to run there.
  static pellmor::Status Run(const Args& command, const std::string& config) {
    Args args{"-F", config};
    args.insert(args.end(), command.begin() + 1, command.end());
    args.push_back("true");
    return platform::RunCaptured(command.front(), args, "", std::chrono::seconds(30)).status;
  }

  fs::path dir_;
};

TEST_F(SshAliasTest, AnImportedHostGoesThroughItsJumpHostWhereTheExplicitFormWouldNot) {
  const std::string config = writeConfig("config", platform::EnvValue("PELLMOR_TEST_SSH_JUMP_PORT"));
  ReadOptions o;
  o.homeDir = dir_.string();
  o.sshDir = dir_.string();
  o.clientConfigs = {config};
  o.read = [](const std::string& path) { return app::readImportFile(path, 1 << 20); };
  auto parsed = ReadHosts("ssh-config", config, o);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const store::Connection* app = nullptr;
  for (const auto& h : parsed->hosts)
    if (h.Name == "app-1") app = &h;
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->SshAlias, "app-1");

  const ClientTools tools = FindClientTools();
  auto byAlias = ClientCommand({"ssh", app->Host, app->Port, app->Username}, tools, app->SshAlias);
  auto explicitForm = ClientCommand({"ssh", app->Host, app->Port, app->Username}, tools);
  ASSERT_TRUE(byAlias && explicitForm);
  EXPECT_EQ(*byAlias, (Args{"ssh", "--", "app-1"}));
  auto terminalArgs = TerminalArgs("xterm", *byAlias);
  ASSERT_TRUE(terminalArgs);
  EXPECT_EQ(*terminalArgs, (Args{"-e", "ssh", "--", "app-1"}));

  auto viaJump = Run(*byAlias, config);
  EXPECT_TRUE(viaJump) << viaJump.error().message;

  // With the jump host gone, the alias no longer reaches the host: it really went through the
  // jump. The explicit form still connects straight to the address, jump or not.
  testing::LoopbackPort down(testing::LoopbackPort::Kind::Refusing);
  const std::string noJump = writeConfig("config-no-jump", std::to_string(down.Port()));
  EXPECT_FALSE(Run(*byAlias, noJump));
  auto direct = Run(*explicitForm, noJump);
  EXPECT_TRUE(direct) << direct.error().message;
}

}  // namespace
}  // namespace remote
