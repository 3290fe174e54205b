// Which prompts the askpass helper answers with the saved password.
#include "app/askpass.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(Askpass, OnlyOpenSshsOwnPasswordPromptForTheRecord) {
  struct Case {
    std::string prompt, user, host;
    bool answered;
  };
  const std::string longUser(40, 'u'), longHost(200, 'h');
  const Case cases[] = {
      {"root@db1.example's password: ", "root", "db1.example", true},
      {"root@DB1.Example's password: ", "root", "db1.example", true},
      {"root@fe80::1's password: ", "root", "fe80::1", true},
      {longUser.substr(0, 30) + "@" + longHost.substr(0, 128) + "'s password: ", longUser, longHost, true},
      {longUser + "@" + longHost + "'s password: ", longUser, longHost, true},
      // The user is compared as given: ssh sends it unchanged.
      {"ROOT@db1.example's password: ", "root", "db1.example", false},
      {"root@db1.example's password:", "root", "db1.example", false},
      {"root@db1.example's password: x", "root", "db1.example", false},
      {"root@jump.example's password: ", "root", "db1.example", false},
      {"admin@db1.example's password: ", "root", "db1.example", false},
      {"root@db1.example.evil's password: ", "root", "db1.example", false},
      {"Password: ", "root", "db1.example", false},
      {"(root@db1.example) Password: ", "root", "db1.example", false},
      {"Enter passphrase for key '/home/me/.ssh/id_ed25519': ", "root", "db1.example", false},
      {"The authenticity of host 'password.lab (10.0.0.1)' can't be established.\nAre you sure you want to "
       "continue connecting (yes/no/[fingerprint])? ",
       "root", "password.lab", false},
      {"root@password.lab's password: ", "root", "password.lab", true},
      {"@db1.example's password: ", "", "db1.example", false},
      {"root@'s password: ", "root", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPasswordPrompt(c.prompt, c.user, c.host), c.answered) << c.prompt;
}

}  // namespace
}  // namespace app
