#include "remote/rdp_profile.h"

#include "common/text.h"
#include "common/utf16.h"
#include "platform/files.h"
#include "platform/text_decode.h"

namespace remote {

std::string defaultRdpPath() {
  std::string docs = platform::DocumentsDir();
  return docs.empty() ? "" : platform::JoinPath(docs, "Default.rdp");
}

namespace {

constexpr size_t kMaxProfileBytes = 1u << 20;

// The code points of UTF-8 text; an invalid byte reads as U+FFFD.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !platform::IsValidUTF8(s.substr(i, n))) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

void AppendUTF16LE(std::string& out, char32_t c) {
  auto unit = [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (c >= 0x10000) {
    c -= 0x10000;
    unit(static_cast<char16_t>(0xD800 + (c >> 10)));
    unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    unit(static_cast<char16_t>(c));
  }
}

std::string JoinCRLF(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string decodeUTF16LE(std::string_view bytes) { return pellmor::Utf16ToUtf8(bytes, false); }

std::string decodeRdpBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return decodeUTF16LE(bytes.substr(2));
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    std::string swapped(bytes.substr(2));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return decodeUTF16LE(swapped);
  }
  if (bytes.size() >= 4 && bytes.size() % 2 == 0) {
    int zeros = 0;
    for (size_t i = 1; i < bytes.size() && i < 64; i += 2)
      if (bytes[i] == '\0') ++zeros;
    if (zeros > 7) return decodeUTF16LE(bytes);
  }
  return std::string(bytes);
}

bool rdpTextSane(std::string_view text) {
  if (text.empty()) return false;
  int printable = 0;
  for (char32_t c : CodePoints(text)) {
    if (c == U'\uFFFD' || c == 0) return false;
    if (c == '\r' || c == '\n' || c == '\t' || (c >= 32 && c <= 126) || c >= 128) ++printable;
  }
  return printable > 10 && (text.find(":i:") != std::string_view::npos || text.find(":s:") != std::string_view::npos);
}

std::vector<std::string> splitRdpLines(std::string_view text) {
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') continue;
    if (c == '\r') {
      flat += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    flat += c;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = flat.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(flat.substr(start));
      return lines;
    }
    lines.push_back(flat.substr(start, end - start));
    start = end + 1;
  }
}

std::string upsertRdpLine(std::string_view text, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + std::string(value);
  std::string lowerKey = pellmor::ToLowerAscii(key);
  auto lines = splitRdpLines(text);
  for (auto& l : lines) {
    if (pellmor::StartsWith(pellmor::ToLowerAscii(pellmor::Trim(l)), lowerKey)) {
      l = line;
      return JoinCRLF(lines);
    }
  }
  if (lines.size() == 1 && lines[0].empty())
    lines[0] = line;
  else
    lines.push_back(line);
  return JoinCRLF(lines);
}

std::string normalizeRdpNewlines(std::string_view text) {
  std::string out;
  for (auto& l : splitRdpLines(text)) {
    size_t end = l.find_last_not_of(" \t");
    if (end == std::string::npos) continue;
    out += l.substr(0, end + 1) + "\r\n";
  }
  return out;
}

std::string minimalDefaultRdp() {
  static const char* const lines[] = {"screen mode id:i:1",
                                      "use multimon:i:0",
                                      "session bpp:i:32",
                                      "compression:i:0",
                                      "keyboardhook:i:2",
                                      "audiocapturemode:i:0",
                                      "videoplaybackmode:i:1",
                                      "connection type:i:6",
                                      "networkautodetect:i:0",
                                      "bandwidthautodetect:i:0",
                                      "displayconnectionbar:i:1",
                                      "disable wallpaper:i:0",
                                      "allow font smoothing:i:1",
                                      "allow desktop composition:i:1",
                                      "bitmapcachepersistenable:i:1",
                                      "audiomode:i:0",
                                      "redirectprinters:i:0",
                                      "redirectcomports:i:0",
                                      "redirectsmartcards:i:0",
                                      "redirectclipboard:i:1",
                                      "redirectposdevices:i:0",
                                      "drivestoredirect:s:",
                                      "autoreconnection enabled:i:1",
                                      "authentication level:i:2",
                                      "prompt for credentials:i:0",
                                      "negotiate security layer:i:1",
                                      "remoteapplicationmode:i:0",
                                      "smart sizing:i:0",
                                      "dynamic resolution:i:1"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

std::string encodeRdpUTF16(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (char32_t c : CodePoints(normalizeRdpNewlines(text))) AppendUTF16LE(out, c);
  return out;
}

std::string defaultRdpWithResources(std::string_view current, const RdpOptions& o, const RdpPlacement& placement) {
  std::string text;
  if (!current.empty()) text = decodeRdpBytes(current);
  if (!rdpTextSane(text)) text = minimalDefaultRdp();
  std::string winpos = "0,1,0,0,1600,900";
  if (o.RdpMode == "window" || o.RdpMode.empty()) winpos = placement.WinPos;
  auto b = [](bool v) { return v ? "1" : "0"; };
  text = upsertRdpLine(text, "redirectclipboard:i:", b(o.RdpClipboard));
  text = upsertRdpLine(text, "redirectprinters:i:", b(o.RdpPrinters));
  text = upsertRdpLine(text, "redirectsmartcards:i:", b(o.RdpSmartCards));
  text = upsertRdpLine(text, "audiocapturemode:i:", b(o.RdpMic));
  text = upsertRdpLine(text, "audiomode:i:", std::to_string(o.RdpAudio >= 0 && o.RdpAudio <= 2 ? o.RdpAudio : 0));
  text = upsertRdpLine(text, "drivestoredirect:s:", o.RdpDrives ? "*" : "");
  text = upsertRdpLine(text, "redirectwebauthn:i:", "0");
  text = upsertRdpLine(text, "allow font smoothing:i:", "1");
  text = upsertRdpLine(text, "smart sizing:i:", "0");
  text = upsertRdpLine(text, "dynamic resolution:i:", "1");
  text = upsertRdpLine(text, "compression:i:", "0");
  text = upsertRdpLine(text, "winposstr:s:", winpos);
  return text;
}

void applyDefaultRdpResources(const std::string& path, const RdpOptions& o) {
  if (path.empty()) return;
  // A profile is a few kilobytes; anything past a megabyte is not one and counts as unreadable.
  std::string current;
  if (auto bytes = platform::ReadRegularFile(path, kMaxProfileBytes)) current = std::move(*bytes);
  std::string text = defaultRdpWithResources(current, o, rdpWindowPlacement(o.RdpWidth, o.RdpHeight));
  (void)platform::MakeDirs(platform::DirName(path), 0755);
  // The new file replaces the old one through a rename, which a read-only mode does not stop;
  // "hidden" has no counterpart for a file whose name the client fixes.
  (void)platform::WriteFileAtomic(path, encodeRdpUTF16(text), 0644);
}

void applyDefaultRdpResources(const RdpOptions& o) { applyDefaultRdpResources(defaultRdpPath(), o); }

}  // namespace remote
