// Session files of the terminal program: byte-exact content against hand-written golden files,
// and the password field checked with an RC4 written here, independent of the product's.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine.h"
#include "remote/session.h"
#include "remote/xshell_launch.h"
#include "unit/remote/golden.h"
#include "unit/store/store_fixture.h"

namespace remote {
namespace {

namespace fs = std::filesystem;

// A SID as Wine's default prefix has it; the files do not depend on which one is used.
constexpr char kSID[] = "S-1-5-21-0-0-0-1000";
using store::testing::ReadFile;
using store::testing::ScratchDir;

using testing::Golden;

// RC4 is its own inverse, so this one function can stand for encryption as well as decryption. The
// key is repeated over the 256 setup rounds by i % key.size(), so it must hold at least one byte;
// the tests pass 32-byte keys. The output is as long as the data.
std::string Rc4(const std::string& key, const std::string& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
    std::swap(s[i], s[j]);
  }
  std::string out;
  for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    out += static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 255]);
  }
  return out;
}

// Returns the 32 raw digest bytes, not hex text, so the result can serve directly as an RC4 key or
// be compared with a slice of a decoded field. Building the string with an explicit length keeps
// zero bytes inside the digest.
std::string Sha256(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
// so the padding has to be cut off afterwards. A 47-byte field is 64 characters ending in one "=":
// it decodes to 48 bytes, and one is dropped.
std::string Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<bad base64>";
  size_t pad = text.size() >= 2 && text.substr(text.size() - 2) == "==" ? 2 : (text.back() == '=' ? 1 : 0);
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// The leading newline ties the match to the start of a line, so "Password=" inside another value
// is not taken. The 10 is the length of "\nPassword=", and the search for the end starts at at + 1
// to step over the newline that opened the match.
std::string PasswordField(const std::string& content) {
  auto at = content.find("\nPassword=");
  return content.substr(at + 10, content.find('\n', at + 1) - at - 10);
}

TEST(SessionFile, MatchesGoldenFiles) {
  ScratchDir dir;
  std::string folder = (dir.path() / "sessions").string();

  // The ":" and "/" of the name must each turn into "_" in the file name, and the blanks around
  // the protocol must not matter.
  auto ssh = WriteSessionFile(folder, "db:prod/1", "10.1.2.3", 0, "deploy", "pä ss;$(x)", "master-1", " ssh ", kSID);
  ASSERT_TRUE(ssh) << ssh.error().message;
  EXPECT_EQ(*ssh, folder + "/db_prod_1.xsh");
  EXPECT_EQ(ReadFile(*ssh), Golden("ssh.xsh"));
  struct stat st {};
  ASSERT_EQ(::stat(ssh->c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file carries the password field, so only
  // its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An empty name still has to give a usable file, so "session" takes its place.
  auto serial = WriteSessionFile(folder, "", "", 5, "", "", "", "serial", kSID);
  ASSERT_TRUE(serial);
  EXPECT_EQ(*serial, folder + "/session.xsh");
  EXPECT_EQ(ReadFile(*serial), Golden("serial.xsh"));

  auto local = WriteSessionFile(folder, " \t", "ignored-host", 99, "me", "", "", "Local", kSID);
  ASSERT_TRUE(local);
  EXPECT_EQ(ReadFile(*local), Golden("local.xsh"));
}

TEST(SessionFile, ProtocolsPortsAndNames) {
  struct Case {
    const char* given;
    const char* protocol;
    int64_t port;
  };
  // Names are trimmed and compared without regard to case; an unknown or empty one falls back to
  // SSH. SERIAL and LOCAL use no network port, hence 0.
  for (const Case& c :
       {Case{"ssh", "SSH", 22}, Case{" sftp ", "SFTP", 22}, Case{"Telnet", "TELNET", 23}, Case{"rlogin", "RLOGIN", 513},
        Case{"SERIAL", "SERIAL", 0}, Case{"local", "LOCAL", 0}, Case{"vnc", "SSH", 22}, Case{"", "SSH", 22}}) {
    EXPECT_EQ(NormalizeProtocol(c.given), c.protocol) << c.given;
    EXPECT_EQ(DefaultPort(NormalizeProtocol(c.given)), c.port) << c.given;
  }
  // Dots and inner blanks stay, but separators are replaced, so "../../etc/x" becomes one plain
  // file name. The last name is built with its length, 4, because the literal would otherwise end
  // at the zero byte; that byte and the slash give two underscores.
  for (auto [name, file] : std::vector<std::pair<std::string, std::string>>{{"db:prod/1", "db_prod_1"},
                                                                            {R"(a\b*c?d"e<f>g|h)", "a_b_c_d_e_f_g_h"},
                                                                            {"  web 01  ", "web 01"},
                                                                            {"", "session"},
                                                                            {"   ", "session"},
                                                                            {"../../etc/x", ".._.._etc_x"},
                                                                            {std::string("a\0/b", 4), "a__b"}})
    EXPECT_EQ(sanitizeFileName(name), file) << name;
}

TEST(SessionFile, PasswordFieldDecodesToCipherAndDigest) {
  const std::string pw = "Secret-密码-1";
  auto enc = EncryptPasswordForV6(pw, "master-1", kSID);
  ASSERT_TRUE(enc);
  std::string raw = Unbase64(*enc);
  // RC4 keeps the length of its input and the digest adds 32 bytes: this password is 15 bytes in
  // UTF-8, so the field holds 47.
  ASSERT_EQ(raw.size(), pw.size() + 32);
  // The digest is taken of the plain password and follows the cipher bytes unencrypted.
  EXPECT_EQ(raw.substr(pw.size()), Sha256(pw));
  EXPECT_EQ(raw.substr(0, pw.size()), Rc4(Sha256("master-1"), pw));
  // No random part: the same inputs give the same field; another master password another one.
  EXPECT_EQ(*EncryptPasswordForV6(pw, "master-1", kSID), *enc);
  EXPECT_NE(*EncryptPasswordForV6(pw, "master-2", kSID), *enc);

  // Without a master password the key comes from the user name and the SID it is sealed for.
  auto user = platform::CurrentUserName();
  ASSERT_TRUE(user);
  // Two SIDs with the same user name show that the SID handed in, whatever its form, goes into the
  // key after the name.
  for (const std::string sid : {"S-1-22-1-" + std::to_string(::getuid()), std::string(kSID)}) {
    std::string plainKeyed = Unbase64(*EncryptPasswordForV6(pw, "", sid));
    EXPECT_EQ(plainKeyed.substr(0, pw.size()), Rc4(Sha256(*user + sid), pw)) << sid;
  }

  // A fixed key against the independent RC4.
  std::string key(32, '\x5a');
  auto fixed = encryptRC4WithChecksum(key, "abc");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(Unbase64(*fixed), Rc4(key, "abc") + Sha256("abc"));
}

TEST(SessionFile, WineUserSIDComesFromThePrefixRegistry) {
  // A match needs four numbers after "S-1-5-21-": the second text has one with two numbers, which
  // is passed over for the complete one behind it. A SID cut off before its last number, one of
  // another kind, or none at all gives the default.
  const std::pair<const char*, const char*> cases[] = {
      {"WINE REGISTRY Version 2\n[Software\\\\Microsoft\\\\Protected Storage System "
       "Provider\\\\S-1-5-21-3623811015-3361044348-30300820-1013] 1700000000\n",
       "S-1-5-21-3623811015-3361044348-30300820-1013"},
      {"x S-1-5-21-1-2 y S-1-5-21-10-20-30-1001\n", "S-1-5-21-10-20-30-1001"},
      {"S-1-5-21-1-2-3-", kDefaultWineSID},
      {"S-1-22-1-1000", kDefaultWineSID},
      {"", kDefaultWineSID},
  };
  for (const auto& [text, sid] : cases) EXPECT_EQ(WineSIDFromUserReg(text), sid) << text;
}

TEST(SessionFile, HostileValuesStayValuesAndInsideTheFolder) {
  ScratchDir dir;
  std::string folder = (dir.path() / "s").string();
  auto path = WriteSessionFile(folder, "../../escape", "h\nHost=evil\r\n[CONNECTION:PROXY]", 22, "u\nPassword=x", "pw",
                               "m", "ssh", kSID);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).parent_path(), fs::path(folder));
  std::string content = ReadFile(*path);
  // Line breaks are removed and the rest of the value is kept, so the injected lines end up joined
  // to the host on a single line.
  EXPECT_NE(content.find("\nHost=hHost=evil[CONNECTION:PROXY]\n"), std::string::npos) << content;
  EXPECT_NE(content.find("\nUserName=uPassword=x\n"), std::string::npos);
  EXPECT_EQ(content.find("\nHost=evil"), std::string::npos);
  // The exact number of lines shows that no value added one of its own.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 39);
  // The two password bytes and the 32 of the digest make 34, which base64 rounds up to 12 groups
  // of four, 48 characters. The "Password=x" in the user name sits in the middle of a line and is
  // not picked up.
  EXPECT_EQ(PasswordField(content).size(), 4 * ((2 + 32 + 2) / 3));
}

TEST(SessionFile, FolderThatCannotBeMadeIsAnError) {
  ScratchDir dir;
  std::string blocker = (dir.path() / "file").string();
  // The temporary stream is closed at the end of this statement, so a regular file stands where a
  // folder would be needed before the call is made.
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(WriteSessionFile(blocker + "/sub", "n", "h", 22, "u", "p", "", "ssh", kSID));
}

}  // namespace
}  // namespace remote
