/*
 * Builds session files for the terminal program, including the password field sealed inside them.
 * WriteSessionFile drives the whole path: it normalises protocol and port, derives a key, encrypts
 * the password, renders the text and writes it. The key comes from the master password or from the
 * current user name and SID, so reading a field back needs the same inputs. Errors travel up as
 * Expected values, and a failure while sealing returns before the session file is written. The one
 * shared state is the RC4 cipher, loaded on first use and kept for the life of the process.
 */
#include "remote/session.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <memory>

#include "common/text.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace remote {

using pellmor::Fail;

// Letters are raised by ASCII arithmetic, so the locale has no influence: " sftp " gives "SFTP",
// while "mosh" or an empty text falls through to "SSH".
std::string NormalizeProtocol(std::string_view protocol) {
  std::string p = pellmor::Trim(protocol);
  for (char& c : p)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* known : {"SSH", "SFTP", "TELNET", "RLOGIN", "SERIAL", "LOCAL"})
    if (p == known) return p;
  return "SSH";
}

// The comparison is case-sensitive: "telnet" in lower case would get 22, so NormalizeProtocol has
// to run first.
int64_t DefaultPort(std::string_view protocol) {
  if (protocol == "TELNET") return 23;
  if (protocol == "RLOGIN") return 513;
  if (protocol == "SERIAL" || protocol == "LOCAL") return 0;
  return 22;
}

std::string sanitizeFileName(std::string_view name) {
  std::string out(name);
  // NUL is tested on its own because the string_view made from the literal ends before its
  // terminator and could not match it. Trimming comes after the replacement, and the fallback
  // after the trimming, so a name of blanks alone also ends as "session".
  for (char& c : out)
    if (c == '\0' || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  out = pellmor::Trim(out);
  return out.empty() ? "session" : out;
}

std::string OneLine(std::string_view value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The id is added after sanitising, so it survives whatever the name was: ("db/main", 12) gives
// "db_main-12" and ("", 7) gives "session-7".
std::string RecordFileStem(int64_t id, std::string_view name) {
  return sanitizeFileName(name) + "-" + std::to_string(id);
}

namespace {

// Answers the 32 raw bytes, not hex text; they serve both as RC4 key and as checksum, so the
// length is part of the field's format.
std::string Sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string Base64(std::string_view bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text. 37 bytes give 4 * 13
  // = 52 characters in a buffer of 53, which the resize below cuts back to 52.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// RC4 lives in OpenSSL's legacy provider; it is loaded into a library context of its own so the
// rest of the process keeps the default algorithms only.
class LegacyRC4 {
 public:
  // A failed step leaves the cipher null instead of throwing; rc4 checks for that and reports it.
  // The default provider is loaded by name because an explicit load of another provider stops
  // OpenSSL from adding it by itself.
  LegacyRC4() {
    ctx_ = OSSL_LIB_CTX_new();
    if (!ctx_) return;
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    base_ = OSSL_PROVIDER_load(ctx_, "default");
    if (legacy_) cipher_ = EVP_CIPHER_fetch(ctx_, "RC4", nullptr);
  }
  // Released in reverse order of dependence: the cipher comes from a provider, and the providers
  // live in the context.
  ~LegacyRC4() {
    EVP_CIPHER_free(cipher_);
    if (base_) OSSL_PROVIDER_unload(base_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(ctx_);
  }
  // A copy would release the same handles a second time.
  LegacyRC4(const LegacyRC4&) = delete;
  LegacyRC4& operator=(const LegacyRC4&) = delete;

  const EVP_CIPHER* cipher() const { return cipher_; }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* base_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
};

}  // namespace

// Takes the protocol as NormalizeProtocol spells it, since the serial section depends on an exact
// "SERIAL". There the host is the device name and fills that section's Port, while the numeric
// port goes to [CONNECTION]. The password must already be encrypted; an empty one leaves the key
// without a value.
std::string buildXSH(const std::string& protocol, const std::string& host, int64_t port, const std::string& user,
                     const std::string& encryptedPassword) {
  std::string h = OneLine(host), u = OneLine(user), p = std::to_string(port);
  std::string s;
  s += "[CONNECTION:PROXY]\nProxy=\nStartUp=0\n";
  s += "[SessionInfo]\nVersion=6.0\nDescription=Pellmor " + protocol + " session\n";
  s += "[Information]\nMinorVersion=0\nMajorVersion=3\nDescription=\n";
  s += "[CONNECTION:SSH]\nLaunchAuthAgent=0\nAgentForwarding=0\nCompression=0\nUseAuthAgent=0\nForwardX11=0\n"
       "NoTerminal=0\nSaveHostKey=1\nFwdReqCount=0\n";
  if (protocol == "SERIAL")
    s += "[CONNECTION:SERIAL]\nPort=" + h + "\nBaudRate=9600\nDataBits=8\nParity=0\nStopBits=0\nFlowControl=0\n";
  s += "[CONNECTION]\nPort=" + p + "\nHost=" + h + "\nProtocol=" + protocol +
       "\nAutoReconnect=0\nDescription=\nFtpPort=21\nUseNaglesAlgorithm=0\n";
  s += "[CONNECTION:AUTHENTICATION]\nUseExpect=0\nUserName=" + u + "\nPassword=" + OneLine(encryptedPassword) +
       "\nPassphrase=\nUseAuthAgent=0\nMethod=0\nKey=\nExpect=\n";
  s += "[USERINTERFACE]\nNoQuickButton=0\nShowOnLinkBar=0\n";
  return s;
}

Expected<std::string> deriveKey(const std::string& masterPassword, const std::string& userSID) {
  if (!masterPassword.empty()) return Sha256(masterPassword);
  auto user = platform::CurrentUserName();
  if (!user) return tl::unexpected(user.error());
  std::string name = *user;
  // Only the part after the last backslash counts: "OFFICE\ann" is hashed as "ann" followed by the
  // SID.
  if (auto slash = name.rfind('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  return Sha256(name + userSID);
}

namespace {

// RC4 is its own inverse: the same call encrypts and decrypts.
Expected<std::string> rc4(const std::string& key, std::string_view data) {
  // Built once, on the first call, and shared by later ones; if the provider could not be loaded
  // then, it is not tried again in this process.
  static const LegacyRC4 legacy;
  if (!legacy.cipher()) return Fail("RC4 不可用（OpenSSL legacy provider 未加载）");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(data.size() + 16, '\0');
  int n = 0, tail = 0;
  // The order matters: the cipher is set first, then the key length, then the key. RC4 defaults to
  // 16 key bytes, so without the middle step just half of a 32-byte SHA-256 key would be used.
  bool ok =
      ctx && EVP_EncryptInit_ex2(ctx.get(), legacy.cipher(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1 &&
      EVP_EncryptInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr, nullptr) ==
          1 &&
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) == 1;
  if (!ok) return Fail("RC4 加密失败");
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Standard Base64 with padding; blanks and line breaks are ignored. Empty on anything else.
std::string unBase64(std::string_view text) {
  std::string in;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') in += c;
  if (in.empty() || in.size() % 4 != 0) return "";
  std::string out(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here: "QQ=="
  // decodes to 3 bytes, of which 1 is real.
  size_t pad = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

// The digest is taken over the plain password and appended unencrypted, so a 5-byte password gives
// 5 + 32 = 37 bytes before Base64.
Expected<std::string> encryptRC4WithChecksum(const std::string& key, const std::string& password) {
  auto enc = rc4(key, password);
  if (!enc) return tl::unexpected(enc.error());
  return Base64(*enc + Sha256(password));
}

Expected<std::string> decryptRC4WithChecksum(const std::string& key, std::string_view field) {
  std::string raw = unBase64(field);
  // Invalid Base64 arrives here as an empty string and fails the same test as a field too short to
  // hold the digest.
  if (raw.size() < SHA256_DIGEST_LENGTH) return Fail("密码字段无法解密");
  std::string_view body = std::string_view(raw).substr(0, raw.size() - SHA256_DIGEST_LENGTH);
  auto plain = rc4(key, body);
  if (!plain) return tl::unexpected(plain.error());
  // RC4 yields some bytes for a wrong key too; comparing digests is what tells them from the
  // password.
  if (Sha256(*plain) != std::string_view(raw).substr(body.size())) return Fail("密码字段无法解密");
  return *plain;
}

Expected<std::string> EncryptPasswordForV6(const std::string& password, const std::string& masterPassword,
                                           const std::string& userSID) {
  auto key = deriveKey(masterPassword, userSID);
  if (!key) return tl::unexpected(key.error());
  return encryptRC4WithChecksum(*key, password);
}

Expected<std::string> WriteSessionFile(const std::string& folder, const std::string& stem, const std::string& host,
                                       int64_t port, const std::string& user, const std::string& password,
                                       const std::string& masterPassword, const std::string& protocol,
                                       const std::string& userSID) {
  std::string proto = NormalizeProtocol(protocol);
  // Done before the special cases below, which set the port to 0 on purpose and must not have it
  // replaced by a default.
  if (port <= 0) port = DefaultPort(proto);
  std::string h = host;
  if (proto == "SERIAL") {
    if (h.empty()) h = "COM1";
    port = 0;
  } else if (proto == "LOCAL") {
    h.clear();
    port = 0;
  }
  if (auto st = platform::MakeDirs(folder, 0755); !st) return tl::unexpected(st.error());
  std::string enc;
  // An empty password is left out rather than sealed, so no key is derived and a failing user
  // lookup cannot stop the file.
  if (!password.empty()) {
    auto e = EncryptPasswordForV6(password, masterPassword, userSID);
    if (!e) return tl::unexpected(e.error());
    enc = *e;
  }
  // The stem is sanitised here too, for callers that pass a plain name; one from RecordFileStem
  // passes through unchanged.
  std::string path = platform::JoinPath(folder, sanitizeFileName(stem) + ".xsh");
  if (auto st = platform::WriteFileAtomic(path, buildXSH(proto, h, port, user, enc), 0600); !st)
    return tl::unexpected(st.error());
  return path;
}

}  // namespace remote
