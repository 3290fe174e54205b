// Reader of the binary shell-link (.lnk) format. Every offset and count comes from the file, so
// each one is checked against the bytes actually there before it is used.
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "common/utf16.h"
#include "launcher/shortcut.h"
#include "platform/text_decode.h"

namespace launcher {

using pellmor::Fail;

namespace {

// The same number serves as the least input length, the value the first field must hold and the
// place where the variable parts begin.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkCLSID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t kHasTargetIDList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kForceNoLinkInfo = 0x100;
constexpr uint32_t kHasExpString = 0x200;

constexpr uint32_t kVolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLink = 0x2;

constexpr uint32_t kEnvironmentBlockSignature = 0xA0000001;
constexpr size_t kEnvironmentBlockSize = 0x314;
constexpr size_t kEnvironmentAnsiBytes = 260;
constexpr size_t kEnvironmentUnicodeBytes = 520;

// Builds the value from byte 3 down to byte 0, so the little-endian field reads the same on any
// host and at any alignment: 4C 00 00 00 gives 0x4C. It checks no bounds; the caller must have
// made sure that at + 4 bytes are there.
uint32_t U32At(std::string_view d, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<size_t>(i)]);
  return v;
}

uint16_t U16At(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

// Text in the system code page of the machine that wrote the link.
std::string FromAnsi(std::string_view bytes) {
  // The stricter test goes first: GBK decoding would accept many valid UTF-8 sequences and turn
  // them into wrong characters.
  if (platform::IsValidUTF8(bytes)) return std::string(bytes);
  if (auto gbk = platform::DecodeGBK(bytes)) return *gbk;
  std::string out;
  // When neither encoding fits, each byte from 0x80 up becomes U+FFFD, so the result is still
  // valid UTF-8 and the ASCII part stays readable.
  for (unsigned char c : bytes) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
  return out;
}

// A NUL-terminated text starting at `at` inside d (to the end of d when unterminated).
std::string AnsiZ(std::string_view d, size_t at) {
  if (at >= d.size()) return "";
  auto rest = d.substr(at);
  // Without a NUL, find gives npos and substr then takes everything to the end.
  return FromAnsi(rest.substr(0, rest.find('\0')));
}

// Steps by whole two-byte units from `at`, so the zero high byte of an ASCII letter does not end
// the text: 41 00 42 00 00 00 stops after four bytes. An odd last byte of an unterminated text is
// left out.
std::string UnicodeZ(std::string_view d, size_t at) {
  size_t end = at;
  while (end + 1 < d.size() && (d[end] != '\0' || d[end + 1] != '\0')) end += 2;
  // The offset comes from the file, and substr throws when it lies past the end.
  if (at >= d.size()) return "";
  return pellmor::Utf16ToUtf8(d.substr(at, end - at), false);
}

// The target named by the LinkInfo structure (local path plus common suffix, or share plus
// suffix); "" when it names none.
pellmor::Expected<std::string> LinkInfoTarget(std::string_view info) {
  // 0x1C is 28 bytes, enough for the last field read without a further check, at 24..27.
  if (info.size() < 0x1C) return Fail("link info too short");
  const uint32_t headerSize = U32At(info, 4);
  const uint32_t flags = U32At(info, 8);
  const uint32_t localOffset = U32At(info, 16);
  const uint32_t networkOffset = U32At(info, 20);
  const uint32_t suffixOffset = U32At(info, 24);
  uint32_t localOffsetW = 0, suffixOffsetW = 0;
  // The two Unicode offsets exist only in the longer header. With a shorter one they stay 0, which
  // selects the ANSI texts below.
  if (headerSize >= 0x24) {
    if (info.size() < 0x24) return Fail("link info too short");
    localOffsetW = U32At(info, 28);
    suffixOffsetW = U32At(info, 32);
  }
  std::string suffix = suffixOffsetW ? UnicodeZ(info, suffixOffsetW) : AnsiZ(info, suffixOffset);
  // Base and suffix are joined as they stand, with no separator added. An empty base falls through
  // to the network share.
  if (flags & kVolumeIDAndLocalBasePath) {
    std::string base = localOffsetW ? UnicodeZ(info, localOffsetW) : AnsiZ(info, localOffset);
    if (!base.empty()) return base + suffix;
  }
  if ((flags & kCommonNetworkRelativeLink) && networkOffset < info.size()) {
    std::string_view link = info.substr(networkOffset);
    if (link.size() < 0x14) return Fail("network link too short");
    const uint32_t linkSize = U32At(link, 0);
    if (linkSize < 0x14 || linkSize > link.size()) return Fail("network link size out of range");
    // Narrowing the view to the structure's own size keeps the name offsets from reaching into
    // whatever follows it.
    link = link.substr(0, linkSize);
    const uint32_t netNameOffset = U32At(link, 8);
    // A name offset past 0x14 means that more fields follow the first 20 bytes, among them the
    // Unicode name's offset at byte 20.
    std::string share =
        netNameOffset > 0x14 && link.size() >= 0x1C ? UnicodeZ(link, U32At(link, 20)) : AnsiZ(link, netNameOffset);
    if (!share.empty()) return suffix.empty() ? share : share + "\\" + suffix;
  }
  // Naming no target is not an error: the caller still has the environment block and the relative
  // path to try.
  return std::string();
}

}  // namespace

pellmor::Expected<Shortcut> ParseShellLink(std::string_view d) {
  // The length test must come first, since neither U32At nor memcmp checks it; it also covers the
  // flags read at 20.
  if (d.size() < kHeaderSize || U32At(d, 0) != kHeaderSize || std::memcmp(d.data() + 4, kLinkCLSID, 16) != 0)
    return Fail("not a shell link");
  const uint32_t flags = U32At(d, 20);
  size_t pos = kHeaderSize;

  if (flags & kHasTargetIDList) {
    if (pos + 2 > d.size()) return Fail("truncated target ID list");
    // The count leaves out its own two bytes, hence the 2. From here on pos never passes d.size(),
    // which the subtractions d.size() - pos below rely on to not wrap around.
    pos += 2 + U16At(d, pos);
    if (pos > d.size()) return Fail("truncated target ID list");
  }

  std::string target;
  if (flags & kHasLinkInfo) {
    if (pos + 4 > d.size()) return Fail("truncated link info");
    const uint32_t size = U32At(d, pos);
    if (size < 4 || size > d.size() - pos) return Fail("link info size out of range");
    // A link may carry this block and ask for it to be ignored; its bytes are skipped all the
    // same, or the string data would be read from the wrong place.
    if (!(flags & kForceNoLinkInfo)) {
      auto t = LinkInfoTarget(d.substr(pos, size));
      if (!t) return tl::unexpected(t.error());
      target = std::move(*t);
    }
    pos += size;
  }

  // String data: counted texts in a fixed order, each present when its flag is set.
  const size_t unit = (flags & kIsUnicode) ? 2 : 1;
  Shortcut s;
  std::string relativePath;
  for (uint32_t flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
    if (!(flags & flag)) continue;
    if (pos + 2 > d.size()) return Fail("truncated string data");
    // The stored count is in characters: 3 means 6 bytes in a Unicode link and 3 in an ANSI one.
    const size_t bytes = U16At(d, pos) * unit;
    pos += 2;
    if (bytes > d.size() - pos) return Fail("truncated string data");
    std::string_view raw = d.substr(pos, bytes);
    pos += bytes;
    std::string text = pellmor::Trim(unit == 2 ? pellmor::Utf16ToUtf8(raw, false) : FromAnsi(raw));
    // The name has no branch here, but it must stay in the loop's list so that its bytes are
    // stepped over.
    if (flag == kHasRelativePath) relativePath = std::move(text);
    if (flag == kHasWorkingDir) s.WorkDir = std::move(text);
    if (flag == kHasArguments) s.Arguments = std::move(text);
    if (flag == kHasIconLocation) s.IconLocation = std::move(text);
  }

  // Extra data blocks: the environment-variable target stands in when the link info gave none.
  if (target.empty() && (flags & kHasExpString)) {
    while (pos + 8 <= d.size()) {
      const uint32_t size = U32At(d, pos);
      // A bad or closing size ends the search without an error, leaving the relative path to be
      // used. The minimum of 8 also guarantees that the loop moves forward.
      if (size < 8 || size > d.size() - pos) break;
      if (U32At(d, pos + 4) == kEnvironmentBlockSignature && size >= kEnvironmentBlockSize) {
        // 8 + 260 + 520 is 788, or 0x314, so the size test above covers the whole slice.
        std::string_view block = d.substr(pos + 8, kEnvironmentAnsiBytes + kEnvironmentUnicodeBytes);
        target = UnicodeZ(block.substr(kEnvironmentAnsiBytes), 0);
        if (target.empty()) target = AnsiZ(block.substr(0, kEnvironmentAnsiBytes), 0);
        break;
      }
      pos += size;
    }
  }

  // Order of preference: link info, environment block, relative path. All three may be empty.
  s.Target = pellmor::Trim(target.empty() ? relativePath : target);
  return s;
}

}  // namespace launcher
