// Database profiles through a saved SSH host, over the bridge of the running binary: the sshd
// and the MariaDB and PostgreSQL servers of scripts/services.sh (skipped without them). The
// system's ssh reads the user's configuration from the account's home folder, so the ssh on the
// binary's PATH is a script that starts the real client with the test's configuration file.
// A password login to the test's sshd would need a system account with a known password, so
// for hosts with a saved password the script first does what ssh does at its password prompt
// (runs the real askpass helper of the binary with "USER@HOST's password: "), refuses a wrong
// answer with ssh's own words, and then logs in with the run's key.
#include <cstdlib>
#include <fstream>

#include "api/db_profiles.h"
#include "api/fake_programs.h"
#include "api/harness.h"
#include "platform/files.h"
#include "platform/process.h"

namespace apitest {
namespace {

constexpr char kHostPassword[] = "Tr0ub4dor&3-secret";

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DatabaseTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::EnvValue("PELLMOR_TEST_SSH_PORT").empty() || platform::EnvValue("PELLMOR_TEST_MARIADB_PORT").empty())
      GTEST_SKIP() << "no sshd and database servers of the test run";
    bin_ = box_.Dir() / "bin";
    out_ = box_.Dir() / "out";
    fs::create_directories(out_);
    const fs::path config = box_.Dir() / "ssh_config";
    std::ofstream(config) << "Host *\n  IdentityFile " << platform::EnvValue("PELLMOR_TEST_SSH_KEY")
                          << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                          << platform::EnvValue("PELLMOR_TEST_SSH_KNOWN_HOSTS") << "\n  StrictHostKeyChecking yes\n";
    const std::string user = platform::EnvValue("PELLMOR_TEST_SSH_USER");
    writeScript(bin_ / "ssh", "printf '%s\\n' \"$@\" >> '" + (out_ / "ssh.args").string() + "'\n/usr/bin/env >> '" +
                                  (out_ / "ssh.env").string() +
                                  "'\n"
                                  "if [ -n \"$SSH_ASKPASS\" ]; then\n"
                                  "  got=$(\"$SSH_ASKPASS\" \"" +
                                  user + "@127.0.0.1's password: \")\n  echo asked >> '" + (out_ / "askpass").string() +
                                  "'\n  if [ \"$got\" != '" + kHostPassword +
                                  "' ]; then\n"
                                  "    echo \"" +
                                  user +
                                  "@127.0.0.1: Permission denied (publickey,password).\" >&2\n"
                                  "    exit 255\n  fi\nfi\nexec '" +
                                  platform::FindOnPath("ssh") + "' -F '" + config.string() + "' \"$@\"\n");
  }

  std::vector<std::pair<std::string, std::string>> pathWithFakeSsh() const {
    return {{"PATH", bin_.string() + ":" + platform::EnvValue("PATH")}};
  }

  static json host(const std::string& name, const std::string& password) {
    return json{{"id", 0},
                {"name", name},
                {"type", "ssh"},
                {"host", "127.0.0.1"},
                {"port", std::stoi(platform::EnvValue("PELLMOR_TEST_SSH_PORT"))},
                {"username", platform::EnvValue("PELLMOR_TEST_SSH_USER")},
                {"password", password},
                {"groupName", "默认"}};
  }

  static json profile(const std::string& name, const std::string& engine, const char* portVariable, int64_t via,
                      bool readOnly = false) {
    json p = TestServerProfile(name, engine, std::stoi(platform::EnvValue(portVariable)));
    p["tunnelHostId"] = via;
    if (readOnly) p["readOnly"] = true;
    return p;
  }

  Sandbox box_;
  fs::path bin_, out_;
};

TEST_F(DatabaseTunnel, EveryCallGoesThroughTheSavedHostsForward) {
  Process p(box_, {}, "", pathWithFakeSsh());
  const int64_t bastion = p.Ok("SaveConnection", {host("bastion", "")});
  for (const auto& [engine, portVariable] :
       {std::pair{"mariadb", "PELLMOR_TEST_MARIADB_PORT"}, std::pair{"postgres", "PELLMOR_TEST_POSTGRES_PORT"}}) {
    SCOPED_TRACE(engine);
    const int64_t id = p.Ok("SaveDatabase", {profile(std::string("via-") + engine, engine, portVariable, bastion)});
    EXPECT_EQ(p.Ok("ListDatabases").back().value("tunnelHostId", 0), bastion);
    json r = p.Ok("QueryDatabase", {id, "SELECT 40 + 2", nullptr});
    EXPECT_EQ(r["rows"], json::parse(R"([["42"]])")) << r.dump();
    EXPECT_EQ(p.Ok("ConnectDatabase", {id})["ok"], true);
    EXPECT_EQ(p.Ok("CheckDatabaseOnline", {id})["online"], true);
    EXPECT_EQ(p.Ok("ListDatabaseObjects", {id})["ok"], true);

    const int64_t ro =
        p.Ok("SaveDatabase", {profile(std::string("via-ro-") + engine, engine, portVariable, bastion, true)});
    json write = p.Ok("QueryDatabase", {ro, "CREATE TABLE tunnel_ro_guard (id INT)", nullptr});
    EXPECT_EQ(write["ok"], false) << write.dump();
  }
  // One forward per database, reused by every call: ssh started twice in all.
  const std::string args = slurp(out_ / "ssh.args");
  size_t starts = 0;
  for (size_t at = args.find("-N\n"); at != std::string::npos; at = args.find("-N\n", at + 1)) ++starts;
  EXPECT_EQ(starts, 2u) << args;
  EXPECT_NE(args.find("BatchMode=yes"), std::string::npos);
  EXPECT_EQ(p.Quit(), 0);
}

TEST_F(DatabaseTunnel, ASavedPasswordGoesOnlyThroughTheAskpassHelperOnce) {
  Process p(box_, {}, "", pathWithFakeSsh());
  const int64_t withPassword = p.Ok("SaveConnection", {host("bastion-pw", kHostPassword)});
  const int64_t wrong = p.Ok("SaveConnection", {host("bastion-wrong", "not-the-password")});
  const int64_t id = p.Ok("SaveDatabase", {profile("via-pw", "mariadb", "PELLMOR_TEST_MARIADB_PORT", withPassword)});
  for (int i = 0; i < 3; ++i) {
    json r = p.Ok("QueryDatabase", {id, "SELECT 1", nullptr});
    EXPECT_EQ(r["ok"], true) << r.dump();
  }
  EXPECT_EQ(slurp(out_ / "askpass"), "asked\n");
  EXPECT_EQ(slurp(out_ / "ssh.args").find(kHostPassword), std::string::npos);
  EXPECT_EQ(slurp(out_ / "ssh.env").find(kHostPassword), std::string::npos);

  const int64_t refused = p.Ok("SaveDatabase", {profile("via-wrong", "mariadb", "PELLMOR_TEST_MARIADB_PORT", wrong)});
  EXPECT_EQ(p.Err("QueryDatabase", {refused, "SELECT 1", nullptr}),
            "SSH 主机「bastion-wrong」拒绝了登录：用户名、密码或密钥不对");
  EXPECT_EQ(p.Quit(), 0);
}

TEST_F(DatabaseTunnel, ADeletedTunnelHostIsAnErrorNeverADirectConnection) {
  Process p(box_, {}, "", pathWithFakeSsh());
  const int64_t bastion = p.Ok("SaveConnection", {host("bastion", "")});
  // The address works straight from here too: only the error shows nothing went around the host.
  const int64_t id = p.Ok("SaveDatabase", {profile("via-gone", "mariadb", "PELLMOR_TEST_MARIADB_PORT", bastion)});
  p.Ok("DeleteConnection", {bastion});
  const std::string gone = "该连接经由的 SSH 主机已被删除，请在连接设置中重新选择「经由 SSH 主机」";
  EXPECT_EQ(p.Err("QueryDatabase", {id, "SELECT 1", nullptr}), gone);
  EXPECT_EQ(p.Err("ConnectDatabase", {id}), gone);
  EXPECT_EQ(p.Err("CheckDatabaseOnline", {id}), gone);
  EXPECT_FALSE(fs::exists(out_ / "ssh.args"));
  EXPECT_EQ(p.Quit(), 0);
}

}  // namespace
}  // namespace apitest
