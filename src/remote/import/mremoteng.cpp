#include <expat.h>
#include <openssl/evp.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/text.h"
#include "platform/signals.h"
#include "remote/import/hosts.h"
#include "store/crypto.h"

namespace remote {

using pellmor::Fail;

namespace {

// Folders nest a few levels in practice; anything deeper is no connection file.
constexpr int kMaxDepth = 64;
// Key stretching the file asks for; beyond this one file could hold the import for hours.
constexpr long kMaxKdfIterations = 1'000'000;
// Key-stretching rounds of one import in all: every salt costs the file's iteration count once.
constexpr long long kMaxKdfWork = 10'000'000;
constexpr size_t kSaltBytes = 16, kNonceBytes = 16, kTagBytes = 16;
constexpr std::string_view kProtectedMarkers[] = {"ThisIsNotProtected", "ThisIsProtected"};

struct Node {
  std::string name, type, protocol, host, port, user, password, group;
};

struct Doc {
  XML_Parser parser = nullptr;
  std::string error;
  int depth = 0;
  bool rootSeen = false;
  std::vector<std::pair<std::string, std::string>> rootAttrs;
  std::string rootText;
  std::vector<std::optional<std::string>> folders;  // per open element: its folder name, if a folder
  std::vector<Node> nodes;

  std::string rootAttr(std::string_view key) const {
    for (const auto& [k, v] : rootAttrs)
      if (k == key) return v;
    return "";
  }
  void stop(std::string why) {
    if (error.empty()) error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

std::string localName(std::string_view name) {
  auto colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* d = static_cast<Doc*>(data);
  if (++d->depth > kMaxDepth) return d->stop("mRemoteNG 连接文件嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  std::vector<std::pair<std::string, std::string>> a;
  for (size_t i = 0; attrs[i] && attrs[i + 1]; i += 2) a.emplace_back(attrs[i], attrs[i + 1]);
  if (d->depth == 1) {
    if (localName(name) != "Connections") return d->stop("不是 mRemoteNG 连接文件（根元素不是 Connections）");
    d->rootSeen = true;
    d->rootAttrs = std::move(a);
    d->folders.emplace_back();
    return;
  }
  std::optional<std::string> folder;
  if (localName(name) == "Node") {
    Node n;
    for (const auto& [k, v] : a) {
      if (k == "Name") n.name = v;
      if (k == "Type") n.type = v;
      if (k == "Protocol") n.protocol = v;
      if (k == "Hostname") n.host = v;
      if (k == "Port") n.port = v;
      if (k == "Username") n.user = v;
      if (k == "Password") n.password = v;
    }
    if (n.type == "Container") {
      folder = n.name;
    } else {
      std::vector<std::string> path;
      for (const auto& f : d->folders)
        if (f) path.push_back(*f);
      n.group = groupPath(path);
      d->nodes.push_back(std::move(n));
    }
  }
  d->folders.push_back(std::move(folder));
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* d = static_cast<Doc*>(data);
  --d->depth;
  if (!d->folders.empty()) d->folders.pop_back();
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* d = static_cast<Doc*>(data);
  if (d->depth == 1) d->rootText.append(s, static_cast<size_t>(len));
}

// A document type could declare entities; connection files never carry one.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Doc*>(data)->stop("mRemoteNG 连接文件不能带文档类型声明（DOCTYPE）");
}

Expected<Doc> parseXml(std::string_view text) {
  Doc d;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> p(XML_ParserCreate(nullptr), XML_ParserFree);
  if (!p) return Fail("内存不足");
  d.parser = p.get();
  XML_SetUserData(p.get(), &d);
  XML_SetElementHandler(p.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(p.get(), onText);
  XML_SetStartDoctypeDeclHandler(p.get(), onDoctype);
  XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  if (text.size() > static_cast<size_t>(INT32_MAX)) return Fail("mRemoteNG 连接文件过大");
  bool ok = XML_Parse(p.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!d.error.empty()) return Fail(d.error);
  if (!ok)
    return Fail("mRemoteNG 连接文件不是有效的 XML（第 " + std::to_string(XML_GetCurrentLineNumber(p.get())) + " 行：" +
                XML_ErrorString(XML_GetErrorCode(p.get())) + "）");
  if (!d.rootSeen) return Fail("不是 mRemoteNG 连接文件（根元素不是 Connections）");
  d.parser = nullptr;
  return d;
}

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

}  // namespace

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
  auto withinBudget = [&](const std::vector<Node>& nodes) -> pellmor::Status {
    std::set<std::string> salts;
    for (const Node& n : nodes)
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
  for (const Node& n : doc->nodes) {
    if (platform::StopRequested()) return Fail("程序正在退出，已停止导入");
    store::Connection c;
    c.Type = typeOfProtocol(n.protocol);
    c.Host = pellmor::Trim(n.host);
    if (!usable(out, c)) continue;
    c.Port = pellmor::Trim(n.port).empty() ? 0 : parsePort(pellmor::Trim(n.port));
    if (c.Port < 0) return Fail("mRemoteNG 连接“" + n.name + "”的端口无效：" + n.port);
    c.Name = n.name.empty() ? c.Host : n.name;
    c.Username = n.user;
    c.GroupName = n.group;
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
