#include <openssl/evp.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/text.h"
#include "platform/module.h"
#include "platform/signals.h"
#include "remote/import/hosts.h"
#include "remote/import/xml_reader.h"
#include "store/crypto.h"

// Defined only where the reader is linked in (test programs).
extern "C" const PellmorXmlModule* pellmor_xml_module() __attribute__((weak));

namespace remote {

using pellmor::Fail;

namespace {

// Key stretching the file asks for; beyond this one file could hold the import for hours.
constexpr long kMaxKdfIterations = 1'000'000;
// Key-stretching rounds of one import in all: every salt costs the file's iteration count once.
constexpr long long kMaxKdfWork = 10'000'000;
constexpr size_t kSaltBytes = 16, kNonceBytes = 16, kTagBytes = 16;
constexpr std::string_view kProtectedMarkers[] = {"ThisIsNotProtected", "ThisIsProtected"};

// Keys of one password, derived once per salt (PBKDF2-HMAC-SHA1, 256 bits).
struct Keys {
  std::string_view password;
  int iterations;
  std::map<std::string, std::array<unsigned char, 32>, std::less<>> bySalt;

  ~Keys() {
    for (auto& [salt, key] : bySalt) OPENSSL_cleanse(key.data(), key.size());
  }
  const unsigned char* of(std::string_view salt) {
    if (auto it = bySalt.find(salt); it != bySalt.end()) return it->second.data();
    std::array<unsigned char, 32> key{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha1(), static_cast<int>(key.size()), key.data()) != 1)
      return nullptr;
    return bySalt.emplace(std::string(salt), key).first->second.data();
  }
};

// The salt of an encrypted field, or "" when the field is no such value.
std::string saltOf(std::string_view field) {
  auto raw = store::Base64Decode(pellmor::Trim(field));
  if (!raw || raw->size() < kSaltBytes + kNonceBytes + kTagBytes) return "";
  return raw->substr(0, kSaltBytes);
}

// Base64(salt[16] | nonce[16] | ciphertext | tag[16]); the key is the password's for the salt,
// and the salt is also the associated data.
std::optional<std::string> decryptGCM(std::string_view field, Keys& keys) {
  auto raw = store::Base64Decode(pellmor::Trim(field));
  if (!raw || raw->size() < kSaltBytes + kNonceBytes + kTagBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  const unsigned char* key = keys.of(std::string_view(*raw).substr(0, kSaltBytes));
  if (!key) return std::nullopt;
  size_t cipherLen = raw->size() - kSaltBytes - kNonceBytes - kTagBytes;
  std::string out(cipherLen + 16, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0, aad = 0;
  auto* tag = const_cast<unsigned char*>(bytes + raw->size() - kTagBytes);
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, bytes + kSaltBytes) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &aad, bytes, kSaltBytes) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                              bytes + kSaltBytes + kNonceBytes, static_cast<int>(cipherLen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) == 1;
  if (!ok) return std::nullopt;
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

std::string typeOfProtocol(std::string_view protocol) {
  std::string p = pellmor::ToLowerAscii(pellmor::Trim(protocol));
  if (p == "ssh1" || p == "ssh2") return "ssh";
  if (p == "telnet" || p == "rlogin" || p == "rdp") return p;
  return "";
}

// The file's elements, through the reader module.
Expected<MRemoteNGDoc> parseXml(std::string_view text) {
  auto reader = XmlReader();
  if (!reader) return tl::unexpected(reader.error());
  return (*reader)->parseMRemoteNG(text);
}

}  // namespace

Expected<const PellmorXmlModule*> XmlReader() {
  return platform::ClientTable(pellmor_xml_module, kXmlModuleName, "pellmor_xml_module", kXmlModuleAbi,
                               "mRemoteNG 导入不可用：");
}

Expected<Parsed> parseMRemoteNG(std::string_view bytes, const std::string& password) {
  auto doc = parseXml(bytes);
  if (!doc) return tl::unexpected(doc.error());

  int iterations = 1000;
  std::string kdf = doc->rootAttr("KdfIterations");
  if (!kdf.empty()) {
    long v = 0;
    for (char c : kdf) {
      if (c < '0' || c > '9' || v > kMaxKdfIterations) return Fail("mRemoteNG 连接文件的 KdfIterations 无效：" + kdf);
      v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxKdfIterations) return Fail("mRemoteNG 连接文件的 KdfIterations 无效：" + kdf);
    iterations = static_cast<int>(v);
  }
  bool gcm = pellmor::EqualsIgnoreCaseAscii(doc->rootAttr("EncryptionEngine"), "AES") &&
             pellmor::EqualsIgnoreCaseAscii(doc->rootAttr("BlockCipherMode"), "GCM");
  // Before any key is derived: the marker with both candidates, the whole-file text and one key
  // per distinct salt of the hosts' passwords must fit the budget.
  auto withinBudget = [&](const std::vector<MRemoteNGNode>& nodes) -> pellmor::Status {
    std::set<std::string> salts;
    for (const MRemoteNGNode& n : nodes)
      if (!n.password.empty()) salts.insert(saltOf(n.password));
    long long work = static_cast<long long>(salts.size() + 3) * iterations;
    if (work > kMaxKdfWork)
      return Fail("mRemoteNG 连接文件的密钥计算量过大（KdfIterations " + std::to_string(iterations) + " × " +
                  std::to_string(salts.size()) +
                  " 个密码），已停止导入；请在 mRemoteNG 中调低 KdfIterations 后重新导出");
    return {};
  };
  if (gcm)
    if (auto st = withinBudget(doc->nodes); !st) return tl::unexpected(st.error());
  Keys userKeys{password, iterations, {}}, defaultKeys{kMRemoteNGDefaultKey, iterations, {}};
  // Which password opens the file's secrets: the user's, else the default key; none when the file
  // uses another scheme or a password the user did not give.
  Keys* keys = nullptr;
  if (gcm) {
    std::string marker = doc->rootAttr("Protected");
    for (Keys* candidate : {&userKeys, &defaultKeys}) {
      if (candidate->password.empty() || keys) continue;
      auto plain = decryptGCM(marker, *candidate);
      if (!plain) continue;
      for (auto m : kProtectedMarkers)
        if (*plain == m) keys = candidate;
    }
  }

  if (pellmor::EqualsIgnoreCaseAscii(doc->rootAttr("FullFileEncryption"), "true")) {
    auto inner = keys ? decryptGCM(doc->rootText, *keys) : std::nullopt;
    if (!inner) return Fail("此 mRemoteNG 文件整体加密，需要正确的文件密码");
    auto nested = parseXml("<Connections>" + *inner + "</Connections>");
    if (!nested) return tl::unexpected(nested.error());
    if (auto st = withinBudget(nested->nodes); !st) return tl::unexpected(st.error());
    doc->nodes = std::move(nested->nodes);
  }

  Parsed out;
  for (const MRemoteNGNode& n : doc->nodes) {
    if (platform::StopRequested()) return Fail("程序正在退出，已停止导入");
    store::Connection c;
    c.Type = typeOfProtocol(n.protocol);
    c.Host = pellmor::Trim(n.host);
    if (!usable(out, c)) continue;
    c.Port = pellmor::Trim(n.port).empty() ? 0 : parsePort(pellmor::Trim(n.port));
    if (c.Port < 0) return Fail("mRemoteNG 连接“" + n.name + "”的端口无效：" + n.port);
    c.Name = n.name.empty() ? c.Host : n.name;
    c.Username = n.user;
    c.GroupName = groupPath(n.folders);
    if (!n.password.empty()) {
      auto plain = keys ? decryptGCM(n.password, *keys) : std::nullopt;
      if (plain)
        c.Password = std::move(*plain);
      else
        ++out.passwordsLeftOut;
    }
    out.hosts.push_back(std::move(c));
  }
  return out;
}

}  // namespace remote
