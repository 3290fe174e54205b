// The one-time secret channel: one answer to the right key, a private socket, gone afterwards.
#include "platform/secret_channel.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class SecretChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private runtime folder of this test, whatever the caller's environment holds.
    const char* tmp = std::getenv("PELLMOR_TEST_TMP");
    // An empty PELLMOR_TEST_TMP counts as unset.
    fs::path run = fs::path(tmp && *tmp ? tmp : fs::temp_directory_path().string()) / "secret-channel-run";
    fs::create_directories(run);
    // create_directories leaves what the umask allows, often 0755; a runtime folder that others
    // can enter would be refused.
    fs::permissions(run, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  // Polls for up to 200 × 10 ms, about 2 seconds, because the socket may vanish a little after the
  // fetch returns. symlink_status looks at the path itself and follows no link.
  static bool Gone(const std::string& path) {
    for (int i = 0; i < 200 && fs::exists(fs::symlink_status(path)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fs::exists(fs::symlink_status(path));
  }
};

TEST_F(SecretChannelTest, AnswersTheRightKeyOnceThenRemovesTheSocket) {
  auto ticket = ServeSecretOnce("pa ss\nword", std::chrono::seconds(30));
  ASSERT_TRUE(ticket) << ticket.error().message;
  EXPECT_EQ(ticket->key.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(ticket->socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string wrong = ticket->key;
  // Changes one character for certain and keeps the length, so only the content of the key is
  // wrong.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  // Neither a wrong nor an empty key uses up the single answer: the right key still works
  // afterwards.
  EXPECT_FALSE(FetchSecret(ticket->socketPath, wrong));
  EXPECT_FALSE(FetchSecret(ticket->socketPath, ""));
  auto secret = FetchSecret(ticket->socketPath, ticket->key);
  ASSERT_TRUE(secret) << secret.error().message;
  // The space and the line break must arrive unchanged.
  EXPECT_EQ(*secret, "pa ss\nword");
  EXPECT_TRUE(Gone(ticket->socketPath));
  EXPECT_FALSE(FetchSecret(ticket->socketPath, ticket->key));

  // A new channel takes a new path and a new key, even though the first one is gone.
  auto other = ServeSecretOnce("x", std::chrono::seconds(30));
  ASSERT_TRUE(other);
  EXPECT_NE(other->socketPath, ticket->socketPath);
  EXPECT_NE(other->key, ticket->key);
  EXPECT_EQ(*FetchSecret(other->socketPath, other->key), "x");
}

TEST_F(SecretChannelTest, UnusedChannelEndsWithItsLifetime) {
  auto ticket = ServeSecretOnce("secret", std::chrono::milliseconds(200));
  ASSERT_TRUE(ticket);
  // The 200 ms lifetime fits well within the time Gone waits.
  EXPECT_TRUE(Gone(ticket->socketPath));
  EXPECT_FALSE(FetchSecret(ticket->socketPath, ticket->key));
}

}  // namespace
}  // namespace platform
