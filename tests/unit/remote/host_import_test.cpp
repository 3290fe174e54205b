// The readers of other tools' host files, each on a small file written here: a name with spaces,
// a Unicode name, a duplicate, a wildcard or unsupported entry, and malformed files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "app/import_file.h"
#include "platform/machine.h"
#include "remote/import/hosts.h"
#include "remote/import/read.h"
#include "remote/session.h"
#include "store/crypto.h"

namespace remote {
namespace {

namespace fs = std::filesystem;

// The fields a reader must fill for one host. Port 0 stands for an entry that gives no port.
struct Want {
  std::string name, type, host;
  int64_t port;
  std::string user, group, password;
};

// Compares in order, so the readers' ordering is tested too. The fatal size check returns from
// this helper before the loop could index past the shorter list, but the calling test goes on.
void expectHosts(const Parsed& p, const std::vector<Want>& want) {
  ASSERT_EQ(p.hosts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& h = p.hosts[i];
    const auto& w = want[i];
    EXPECT_EQ(h.Name, w.name) << i;
    EXPECT_EQ(h.Type, w.type) << i;
    EXPECT_EQ(h.Host, w.host) << i;
    EXPECT_EQ(h.Port, w.port) << i;
    EXPECT_EQ(h.Username, w.user) << i;
    EXPECT_EQ(h.GroupName, w.group) << i;
    EXPECT_EQ(h.Password, w.password) << i;
  }
}

// A folder that lives as long as the object. Tests write their input below it and drop it by
// leaving scope, also when a fatal assertion returns early.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("PELLMOR_TEST_TMP");
    std::random_device rd;
    // Two random numbers in the name keep test processes that run side by side apart.
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("hostimport-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Creates the parent folders of rel first, so "x/Prod/vnc.xsh" works in one call. Binary mode
  // keeps line ends and UTF-16 bytes as given.
  fs::path write(const std::string& rel, const std::string& bytes) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

ReadOptions optionsFor(const Scratch& s) {
  ReadOptions o;
  o.homeDir = s.dir().string();
  o.sshDir = (s.dir() / ".ssh").string();
  o.read = [](const std::string& path) { return app::readImportFile(path, 1 << 20); };
  return o;
}

// ---- OpenSSH ----

TEST(SSHConfig, HostsTakeTheFirstValueOfEveryMatchingBlock) {
  Scratch s;
  // The first value wins for each setting. The global User comes before every block, so
  // "ignored-later" and "ops" have no effect; web1 keeps port 2222 because "Host *" comes last,
  // and that block gives port 22 only to hosts still without one. %h becomes the host's own name.
  // Patterns with * or ! list no host.
  auto cfg = s.write(".ssh/config", R"(# global lines apply to every host
User = admin

Host web1 "db server"  服务器
    HostName %h.example.com
    Port 2222
Host web1
    User ignored-later
Host *.internal !bastion.internal
    User ops
Host bastion.internal jump
    HostName 10.0.0.9
Include conf.d/*.conf
Match host web1
    User never
Host *
    Port 22
)");
  // The Include stands inside the block of bastion.internal and jump, yet extra is listed as a
  // host of its own. Its User carol loses to the earlier global admin.
  s.write(".ssh/conf.d/a.conf", "Host extra\n  HostName extra.example\n  User carol\n");
  // web1 is already known, so this adds neither a second entry nor a new address.
  s.write(".ssh/conf.d/b.conf", "Host web1\n  HostName dup.example\n");
  auto p = ReadHosts("ssh-config", cfg.string(), optionsFor(s));
  ASSERT_TRUE(p) << p.error().message;
  expectHosts(*p, {
                      {"web1", "ssh", "web1.example.com", 2222, "admin", "", ""},
                      {"db server", "ssh", "db server.example.com", 2222, "admin", "", ""},
                      {"服务器", "ssh", "服务器.example.com", 2222, "admin", "", ""},
                      {"bastion.internal", "ssh", "10.0.0.9", 22, "admin", "", ""},
                      {"jump", "ssh", "10.0.0.9", 22, "admin", "", ""},
                      {"extra", "ssh", "extra.example", 22, "admin", "", ""},
                  });
}

// `ssh <alias>` finds the alias only in a file the client reads by itself; hosts of any other
// file open by their address.
TEST(SSHConfig, AliasesAreKeptOnlyFromAFileTheClientReads) {
  Scratch s;
  const std::string text = "Host app-1 app-2\n  HostName %h.prod.example.com\n  ProxyJump bastion\n";
  auto own = s.write(".ssh/config", text);
  // Same text in another place: only the location can make the results differ.
  auto copy = s.write("colleague/config", text);
  ReadOptions o = optionsFor(s);
  // The files the ssh client reads unasked. Aliases survive only for hosts that come from one of
  // these.
  o.clientConfigs = {own.string(), "/etc/ssh/ssh_config"};
  // A link to the client's file is that file.
  fs::create_symlink(own, s.dir() / "link");
  for (const auto& path : {own, s.dir() / "link"}) {
    auto p = ReadHosts("ssh-config", path.string(), o);
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->hosts.size(), 2u);
    EXPECT_EQ(p->hosts[0].SshAlias, "app-1") << path;
    EXPECT_EQ(p->hosts[1].SshAlias, "app-2") << path;
    EXPECT_EQ(p->hosts[1].Host, "app-2.prod.example.com");
  }
  auto p = ReadHosts("ssh-config", copy.string(), o);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->hosts.size(), 2u);
  // The alias is dropped, but the address is still worked out from it through %h.
  EXPECT_EQ(p->hosts[0].SshAlias, "");
  EXPECT_EQ(p->hosts[0].Host, "app-1.prod.example.com");
}

TEST(SSHConfig, WildcardDefaultsFillWhatNoEarlierBlockSet) {
  // Answers every Include with an empty list, so the parser runs without touching the disk.
  IncludeLoader none = [](const std::string&) { return Expected<std::vector<IncludedFile>>{}; };
  // The empty quoted pattern yields no host. "!b *" matches a but shuts out b, so a gets user u
  // and address h, while b has no HostName and falls back to its own name.
  auto p = parseSSHConfig("Host a \"\" b\n  Port 2200\nHost !b *\n  User u\n  HostName h\n", "config", none);
  ASSERT_TRUE(p);
  expectHosts(*p, {{"a", "ssh", "h", 2200, "u", "", ""}, {"b", "ssh", "b", 2200, "", "", ""}});
}

TEST(SSHConfig, MalformedAndIncludeBoundsAddNothing) {
  Scratch s;
  // These two include each other, and self includes itself after naming a host; that host must not
  // come back as a partial result.
  s.write(".ssh/loop-a", "Include loop-b\n");
  s.write(".ssh/loop-b", "Include loop-a\n");
  s.write(".ssh/self", "Host x\nInclude self\n");
  std::string chain;
  // With the limit of 16 that the message names, deep0 to deep16 each include the next and deep17
  // holds the host, which puts the chain past the limit without any loop.
  for (int i = 0; i <= kMaxIncludeDepth; ++i)
    s.write(".ssh/deep" + std::to_string(i), "Include deep" + std::to_string(i + 1) + "\n");
  s.write(".ssh/deep" + std::to_string(kMaxIncludeDepth + 1), "Host deepest\n");
  // Each want is searched for within the message, so only its telling part is given. The text with
  // the NUL states its length, 9, because a plain literal would end at the NUL.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Host a\n  Port 70000\n", "第 2 行：端口无效：70000"},
      {"Host \"unclosed\n", "第 1 行：引号未闭合"},
      {"Host\n", "第 1 行：Host 后缺少主机名"},
      {"Host a\n  Po{rt 1\n", "第 2 行：无法识别的配置项 Po{rt"},
      {std::string("Host a\0b\n", 9), "不是文本文件"},
      {"Include loop-a\n", "Include 循环引用"},
      {"Include self\n", "Include 循环引用"},
      {"Include deep0\n", "Include 嵌套超过 16 层"},
  };
  for (const auto& c : cases) {
    auto cfg = s.write(".ssh/config", c.text);
    auto p = ReadHosts("ssh-config", cfg.string(), optionsFor(s));
    ASSERT_FALSE(p) << c.text;
    EXPECT_NE(p.error().message.find(c.want), std::string::npos) << p.error().message;
  }
  // A pattern that names no file is no error, as for the client.
  auto cfg = s.write(".ssh/config", "Include missing/*.conf\nHost ok\n");
  auto p = ReadHosts("ssh-config", cfg.string(), optionsFor(s));
  ASSERT_TRUE(p) << p.error().message;
  // The host after the Include is still read.
  EXPECT_EQ(p->hosts.size(), 1u);
}

// ---- Remmina ----

TEST(Remmina, FolderOfFilesWithGroupsPortsAndUnsupportedProtocols) {
  Scratch s;
  // The port is split off the server, and the group path Prod/Web is shown as "Prod / Web". The
  // stored password cannot be used here, so it is left empty and counted.
  s.write("r/1.remmina",
          "[remmina]\nname=web server\nprotocol=SSH\nserver=10.0.0.1:2222\nusername=root\n"
          "password=c2VhbGVk\ngroup=Prod/Web\n");
  // The byte-order mark must not hide the section header. The brackets are taken off the IPv6
  // address, and its colons are not taken for a port.
  s.write("r/2.remmina", "\xEF\xBB\xBF[remmina]\nname=桌面\nprotocol=RDP\nserver=[fe80::1]\nusername=李\n");
  s.write("r/3.remmina", "[remmina]\nname=vnc\nprotocol=VNC\nserver=v:5900\n");
  // Skipped because of its extension: it causes no error and is not counted as unsupported.
  s.write("r/notes.txt", "not a connection");
  auto p = ReadHosts("remmina", (s.dir() / "r").string(), optionsFor(s));
  ASSERT_TRUE(p) << p.error().message;
  expectHosts(*p, {{"web server", "ssh", "10.0.0.1", 2222, "root", "Prod / Web", ""},
                   {"桌面", "rdp", "fe80::1", 0, "李", "", ""}});
  EXPECT_EQ(p->unsupported, 1);
  EXPECT_EQ(p->passwordsLeftOut, 1);
}

// ---- MobaXterm ----

TEST(MobaXterm, BookmarkSectionsBecomeGroups) {
  const std::string file =
      "[Bookmarks]\r\nSubRep=\r\nImgNum=42\r\n"
      "web server=#109#0%10.0.0.1%22%root%%-1%-1%%%22%%0%0%0%%%-1%0%0%0%%1080%%0%0%1#MobaFont%10%0#0# #-1\r\n"
      "\r\n[Bookmarks_1]\r\nSubRep=Prod\\数据库\r\nImgNum=41\r\n"
      "数据库=#109#0%db.example%2200%dba%#MobaFont#0# #-1\r\n"
      "desk=#91#4%desk.example%3389%admin%#MobaFont#0# #-1\r\n"
      "vnc=#128#5%v.example%5900%#MobaFont#0# #-1\r\n"
      "tel=#98#1%switch%%%#MobaFont#0# #-1\r\n";
  auto p = parseMobaXterm(file);
  ASSERT_TRUE(p) << p.error().message;
  expectHosts(*p, {{"web server", "ssh", "10.0.0.1", 22, "root", "", ""},
                   {"数据库", "ssh", "db.example", 2200, "dba", "Prod / 数据库", ""},
                   {"desk", "rdp", "desk.example", 3389, "admin", "Prod / 数据库", ""},
                   {"tel", "telnet", "switch", 0, "", "Prod / 数据库", ""}});
  // The vnc entry is counted and left out without stopping the import.
  EXPECT_EQ(p->unsupported, 1);
}

// ---- Xshell ----

TEST(Xsh, FolderWithSubfoldersUtf16AndPasswordsOfThisMachineOnly) {
  Scratch s;
  // Sealed with the master password given in the options below and this user's SID, so the reader
  // can open it.
  auto mine = remote::EncryptPasswordForV6("s3cret 密码", "master", platform::CurrentUserSID());
  ASSERT_TRUE(mine);
  s.write("x/web server.xsh", remote::buildXSH("SSH", "10.0.0.1", 2222, "root", *mine));
  // Only the master password differs from the one above. The host is imported with an empty
  // password, which adds to passwordsLeftOut.
  auto other = remote::EncryptPasswordForV6("pw", "another master", platform::CurrentUserSID());
  ASSERT_TRUE(other);
  s.write("x/Prod/foreign.xsh", remote::buildXSH("TELNET", "sw1", 23, "admin", *other));
  // Xshell itself writes UTF-16LE with a byte-order mark.
  std::u16string text = u"[CONNECTION]\r\nHost=主机.example\r\nProtocol=SFTP\r\n";
  // FF FE, the little-endian byte-order mark, tells the reader how to decode the rest.
  std::string utf16 = "\xFF\xFE";
  for (char16_t ch : text) {
    // Low byte first: U+4E3B becomes 3B 4E.
    utf16 += static_cast<char>(ch & 0xFF);
    utf16 += static_cast<char>(ch >> 8);
  }
  s.write("x/Prod/中文.xsh", utf16);
  s.write("x/Prod/vnc.xsh", "[CONNECTION]\nHost=v\nProtocol=VNC\n");
  ReadOptions o = optionsFor(s);
  o.masterPassword = "master";
  auto p = ReadHosts("xshell-folder", (s.dir() / "x").string(), o);
  ASSERT_TRUE(p) << p.error().message;
  // Names come from the file names without .xsh and groups from the subfolder. The rows follow the
  // paths, so the two files in Prod precede "web server".
  expectHosts(*p, {{"foreign", "telnet", "sw1", 23, "admin", "Prod", ""},
                   {"中文", "sftp", "主机.example", 0, "", "Prod", ""},
                   {"web server", "ssh", "10.0.0.1", 2222, "root", "", "s3cret 密码"}});
  EXPECT_EQ(p->unsupported, 1);
  EXPECT_EQ(p->passwordsLeftOut, 1);
}

// ---- mRemoteNG ----

// What the tool writes: Base64(salt | nonce | AES-256-GCM ciphertext | tag), key from
// PBKDF2-HMAC-SHA1 over the password and salt, the salt as associated data.
std::string sealMRemoteNG(const std::string& plain, const std::string& password, int iterations = 1000) {
  unsigned char salt[16], nonce[16], key[32], tag[16];
  // Fresh salt and nonce on each call: sealing the same text twice gives different fields, and
  // each needs its own key derivation.
  RAND_bytes(salt, 16);
  RAND_bytes(nonce, 16);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 16, iterations, EVP_sha1(), 32, key);
  // GCM adds no padding, so the ciphertext is exactly as long as the text.
  std::string out(plain.size(), '\0');
  int n = 0, tail = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  // Must precede the call that sets key and nonce; otherwise GCM would take its default of 12
  // nonce bytes instead of 16.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce);
  // A null output buffer marks the salt as associated data: covered by the tag but not encrypted.
  // It has to go in before any text.
  EVP_EncryptUpdate(ctx, nullptr, &n, salt, 16);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // Writes no bytes in GCM, but it completes the tag, which can be fetched only afterwards.
  EVP_EncryptFinal_ex(ctx, nullptr, &tail);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(ctx);
  // The parts around the ciphertext add 48 bytes, so "same" becomes 52 bytes before Base64.
  return store::Base64Encode(std::string(reinterpret_cast<char*>(salt), 16) +
                             std::string(reinterpret_cast<char*>(nonce), 16) + out +
                             std::string(reinterpret_cast<char*>(tag), 16));
}

// Builds a whole connections file. Protected holds the marker sealed with the file password, which
// lets a reader test a password before using it. With full set, the nodes are sealed as one block
// as well. KdfIterations must equal the default count of sealMRemoteNG, or nothing would open.
std::string mrngFile(const std::string& filePassword, const std::string& marker, const std::string& body,
                     bool full = false) {
  std::string content = full ? sealMRemoteNG(body, filePassword) : body;
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<mrng:Connections xmlns:mrng=\"http://mremoteng.org\" Name=\"Connections\" EncryptionEngine=\"AES\" "
         "BlockCipherMode=\"GCM\" KdfIterations=\"1000\" FullFileEncryption=\"" +
         std::string(full ? "true" : "false") + "\" Protected=\"" + sealMRemoteNG(marker, filePassword) +
         "\" ConfVersion=\"2.6\">" + content + "</mrng:Connections>";
}

// One host at the top with a sealed password, and two containers deep an RDP host without one plus
// an unsupported VNC entry. The nesting becomes the group "生产 / Web", and &amp; must come back as
// a plain & in the user name.
std::string mrngBody(const std::string& password) {
  return "<Node Name=\"top host\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"10.0.0.1\" Port=\"22\" "
         "Username=\"root\" Password=\"" +
         sealMRemoteNG("p@ss 密", password) +
         "\" />"
         "<Node Name=\"生产\" Type=\"Container\"><Node Name=\"Web\" Type=\"Container\">"
         "<Node Name=\"桌面\" Type=\"Connection\" Protocol=\"RDP\" Hostname=\"desk\" Port=\"3390\" "
         "Username=\"a&amp;b\" "
         "Password=\"\" />"
         "<Node Name=\"vnc\" Type=\"Connection\" Protocol=\"VNC\" Hostname=\"v\" Port=\"5900\" />"
         "</Node></Node>";
}

TEST(MRemoteNG, DefaultKeyUserPasswordAndFullFileEncryption) {
  const std::vector<Want> withPassword = {{"top host", "ssh", "10.0.0.1", 22, "root", "", "p@ss 密"},
                                          {"桌面", "rdp", "desk", 3390, "a&b", "生产 / Web", ""}};
  // The default key opens a file without a password of its own.
  auto p = parseMRemoteNG(mrngFile("mR3m", "ThisIsNotProtected", mrngBody("mR3m")), "");
  ASSERT_TRUE(p) << p.error().message;
  expectHosts(*p, withPassword);
  EXPECT_EQ(p->unsupported, 1);
  // The RDP host's empty password is not counted as left out.
  EXPECT_EQ(p->passwordsLeftOut, 0);

  // A file password: right opens, missing or wrong imports the hosts without passwords.
  const std::string own = mrngFile("file pw", "ThisIsProtected", mrngBody("file pw"));
  p = parseMRemoteNG(own, "file pw");
  ASSERT_TRUE(p);
  expectHosts(*p, withPassword);
  // No password and a wrong one have the same result: the hosts arrive, and only the one sealed
  // password is counted as missing.
  for (const char* given : {"", "wrong"}) {
    p = parseMRemoteNG(own, given);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->hosts[0].Password, "");
    EXPECT_EQ(p->passwordsLeftOut, 1);
  }

  // The whole content sealed: opens with the right password, else nothing is imported.
  const std::string full = mrngFile("file pw", "ThisIsProtected", mrngBody("file pw"), true);
  p = parseMRemoteNG(full, "file pw");
  ASSERT_TRUE(p) << p.error().message;
  expectHosts(*p, withPassword);
  p = parseMRemoteNG(full, "");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "此 mRemoteNG 文件整体加密，需要正确的文件密码");
}

// ---- Work budgets: crafted files fail with a clear error instead of running for minutes ----

TEST(ImportBudgets, IncludeThatWouldWalkTheWholeFileSystem) {
  Scratch s;
  // Eight levels of wildcards from the root would visit much of the real file system; the search
  // has to stop by its own count.
  auto cfg = s.write(".ssh/config", "Include /*/*/*/*/*/*/*/*\nHost after\n");
  auto p = ReadHosts("ssh-config", cfg.string(), optionsFor(s));
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message.find("第 1 行：文件名模式 /*/*/*/*/*/*/*/* 需要查看的文件过多，已停止"),
            std::string::npos)
      << p.error().message;
  // A pattern within the budget still reads what it names.
  s.write(".ssh/conf.d/a.conf", "Host included\n");
  cfg = s.write(".ssh/config", "Include conf.d/*.conf\nHost after\n");
  p = ReadHosts("ssh-config", cfg.string(), optionsFor(s));
  ASSERT_TRUE(p) << p.error().message;
  // One host from the included file and one from the config itself.
  EXPECT_EQ(p->hosts.size(), 2u);
}

TEST(ImportBudgets, ManyHostsTimesManyNegatedPatterns) {
  // 200 hosts, then one block whose Host line holds "*" and a million negated patterns. An empty
  // suffix makes them plain names such as !x7; "*" turns them into wildcards such as !x7*.
  auto config = [](const std::string& suffix) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Host h" + std::to_string(i) + "\n";
    text += "Host *";
    for (int i = 0; i < 1'000'000; ++i) text += " !x" + std::to_string(i) + suffix;
    return text + "\n  User u\n";
  };
  IncludeLoader none = [](const std::string&) -> Expected<std::vector<IncludedFile>> { return {}; };
  // Plain names are looked up, so a million of them cost each host one lookup.
  auto p = parseSSHConfig(config(""), "config", none);
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->hosts.size(), 200u);
  // No negated name equals h199, so the block applies to it and sets the user.
  EXPECT_EQ(p->hosts[199].Username, "u");
  // A million wildcards times 200 hosts is past the budget.
  p = parseSSHConfig(config("*"), "config", none);
  ASSERT_FALSE(p);
  // 200 × 1,000,000 is 200 million comparisons, four times the 50 million steps the message names.
  EXPECT_EQ(p.error().message, "SSH 配置 config 的主机与模式过多（匹配超过 50000000 步），已停止导入");
  // An ordinary large file is well within it.
  std::string big;
  // Every block carries a negated wildcard, which cannot be looked up by name. 2000 hosts against
  // about 4000 patterns still make only some 8 million pairs.
  for (int i = 0; i < 2000; ++i) big += "Host web" + std::to_string(i) + " !bastion*\n  HostName 10.0.0.1\n";
  big += "Host * !*.internal\n  User ops\n";
  p = parseSSHConfig(big, "config", none);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->hosts.size(), 2000u);
}

TEST(ImportBudgets, KeyDerivationsOfAnMRemoteNGFile) {
  // Twenty passwords, each under its own salt, at the highest iteration count a file may ask for:
  // refused before any key is derived.
  std::string nodes;
  for (int i = 0; i < 20; ++i) {
    // 48 bytes are the least a sealed field can have: salt, nonce and tag around an empty text.
    // The first 16 act as the salt, so each letter from a to t gives a different one. Protected
    // below is all p, the same as the field of node 15, which leaves 20 salts in the file.
    std::string field(48, static_cast<char>('a' + i));
    nodes += "<Node Name=\"n" + std::to_string(i) +
             "\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"h\" Password=\"" + store::Base64Encode(field) +
             "\" />";
  }
  const std::string file =
      "<Connections EncryptionEngine=\"AES\" BlockCipherMode=\"GCM\" KdfIterations=\"1000000\" Protected=\"" +
      store::Base64Encode(std::string(48, 'p')) + "\">" + nodes + "</Connections>";
  auto p = parseMRemoteNG(file, "pw");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message,
            "mRemoteNG 连接文件的密钥计算量过大（KdfIterations 1000000 × 20 个密码），已停止导入；请在 mRemoteNG "
            "中调低 KdfIterations 后重新导出");
  // Passwords under one salt cost one derivation: many hosts of an ordinary file still open.
  std::string body;
  // Sealed once and reused, so all 500 nodes share one salt and thus one key. Sealing it inside
  // the loop would ask for 500 derivations.
  const std::string sealed = sealMRemoteNG("same", "mR3m");
  for (int i = 0; i < 500; ++i)
    body += "<Node Name=\"n" + std::to_string(i) + "\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"h" +
            std::to_string(i) + "\" Password=\"" + sealed + "\" />";
  p = parseMRemoteNG(mrngFile("mR3m", "ThisIsNotProtected", body), "");
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->hosts.size(), 500u);
  EXPECT_EQ(p->hosts[499].Password, "same");
}

// ---- Malformed files of every kind ----

TEST(Readers, MalformedFilesAreClearErrors) {
  std::string deep = "<Connections>";
  // 70 containers pass the limit of 64. They are never closed, yet the expected error is the
  // depth, so the limit must be noticed while elements are still being opened.
  for (int i = 0; i < 70; ++i) deep += "<Node Type=\"Container\">";
  struct Case {
    const char* kind;
    std::string bytes, want;
  } cases[] = {
      {"mobaxterm", "just text\n", "MobaXterm 会话文件 第 1 行无法识别"},
      {"mobaxterm", "[Other]\nx=1\n", "不是 MobaXterm 会话导出文件（缺少 [Bookmarks] 节）"},
      {"mobaxterm", "[Bookmarks]\nweb=plain text\n", "MobaXterm 会话文件 中的会话“web”无法识别"},
      {"mobaxterm", "[Bookmarks]\nweb=#109#0%h%99999%u%#x#0\n", "端口无效：99999"},
      {"mremoteng", "<Connections><Node", "mRemoteNG 连接文件不是有效的 XML（第 1 行"},
      {"mremoteng", "<html/>", "不是 mRemoteNG 连接文件（根元素不是 Connections）"},
      {"mremoteng", deep, "mRemoteNG 连接文件嵌套超过 64 层"},
      {"mremoteng",
       "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Connections><Node Type=\"Connection\" "
       "Protocol=\"SSH2\" Hostname=\"&e;\"/></Connections>",
       "mRemoteNG 连接文件不能带文档类型声明（DOCTYPE）"},
      {"mremoteng", "<Connections KdfIterations=\"99999999999\"/>", "KdfIterations 无效"},
      {"mremoteng",
       "<Connections><Node Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"h\" Port=\"x\"/></Connections>",
       "端口无效：x"},
  };
  for (const auto& c : cases) {
    // Every kind other than mobaxterm goes to the mRemoteNG parser, with no file password.
    auto p = std::string(c.kind) == "mobaxterm" ? parseMobaXterm(c.bytes) : parseMRemoteNG(c.bytes, "");
    ASSERT_FALSE(p) << c.bytes;
    EXPECT_NE(p.error().message.find(c.want), std::string::npos) << p.error().message;
  }
  // These parsers take the name to show in the message: Remmina gets the full file name, while
  // parseXsh gets it without the extension and adds .xsh itself.
  EXPECT_EQ(parseRemmina("[other]\nserver=x\n", "a.remmina").error().message,
            "a.remmina 不是 Remmina 连接文件（缺少 [remmina] 节）");
  EXPECT_EQ(parseRemmina("[remmina]\nprotocol=SSH\nserver=h:abc\n", "a.remmina").error().message,
            "a.remmina 的 server 端口无效：h:abc");
  EXPECT_EQ(parseXsh("[SessionInfo]\nVersion=6\n", "a", "", "").error().message,
            "a.xsh 不是 Xshell 会话文件（缺少 [CONNECTION] 节）");
  EXPECT_EQ(parseXsh("garbage line\n", "a", "", "").error().message, "a.xsh 第 1 行无法识别");
}

}  // namespace
}  // namespace remote

namespace remote {
namespace {

// ---- Entries with nothing to connect to, in every reader ----

TEST(Readers, EntriesWithoutAnAddressAreCountedAndLeftOut) {
  // One file per reader with an entry whose address is empty or blank. Such an entry is no error:
  // it is left out and counted in withoutAddress.
  struct Case {
    const char* what;
    std::function<Expected<Parsed>()> read;
    int64_t withoutAddress;
  };
  const Case cases[] = {
      {"ssh quoted empty HostName",
       [] {
         // An empty HostName is a value that was set, so the host's own name does not step in as
         // it does when the line is absent. Both names of the block are dropped, which makes 2.
         return parseSSHConfig("Host web \"db 1\"\n  HostName \"\"\nHost ok\n  HostName 10.0.0.9\n", "config",
                               [](const std::string&) { return Expected<std::vector<IncludedFile>>(); });
       },
       2},
      {"ssh blank HostName",
       [] {
         // A quoted single space counts as empty too, and the good host stands first here to show
         // that the order does not matter.
         return parseSSHConfig("Host ok\n  HostName 10.0.0.9\nHost blank\n  HostName \" \"\n", "config",
                               [](const std::string&) { return Expected<std::vector<IncludedFile>>(); });
       },
       1},
      {"remmina", [] { return parseRemmina("[remmina]\nprotocol=SSH\nserver= \n", "a.remmina"); }, 1},
      {"mobaxterm",
       [] {
         // The address field before the port is a single space, and the entry after it must still
         // be read.
         return parseMobaXterm(
             "[Bookmarks]\nSubRep=\nempty=#109#0% %22%root%#MobaFont#0# #-1\n"
             "ok=#109#0%10.0.0.9%22%root%#MobaFont#0# #-1\n");
       },
       1},
      {"mremoteng",
       [] {
         // A blank Hostname drops only its own node.
         return parseMRemoteNG(
             "<Connections><Node Name=\"e\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\" \" Port=\"22\" />"
             "<Node Name=\"ok\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"10.0.0.9\" Port=\"22\" />"
             "</Connections>",
             "");
       },
       1},
      {"xsh", [] { return parseXsh("[CONNECTION]\nHost= \nProtocol=SSH\n", "e", "", ""); }, 1},
      {"xsh serial without a port", [] { return parseXsh("[CONNECTION]\nProtocol=SERIAL\n", "s", "", ""); }, 1},
  };
  for (const auto& c : cases) {
    auto p = c.read();
    ASSERT_TRUE(p) << c.what << ": " << p.error().message;
    EXPECT_EQ(p->withoutAddress, c.withoutAddress) << c.what;
    // The two counters stay apart: the protocol is known here and only the address is missing.
    EXPECT_EQ(p->unsupported, 0) << c.what;
    for (const auto& h : p->hosts) EXPECT_EQ(h.Host, "10.0.0.9") << c.what;
  }
}

}  // namespace
}  // namespace remote
