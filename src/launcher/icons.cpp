/*
 * Finds an icon for a launcher item and returns it as a PNG data URL, or "" when nothing good
 * enough turns up. FileIconDataURLEx tries the named location, the script host and files close to
 * the item, then GIFs embedded in the item and its neighbours, then the neighbours' own icons.
 * Each candidate is read by ownIcon, drawn at the wanted size, normalised and judged by
 * isWeakIconPNG, and a weak result counts as none. File reads go through a per-thread cache that
 * lives for one search, so pointers to file contents are short-lived.
 */
#include "launcher/icons.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "common/text.h"
#include "launcher/icon_image.h"
#include "launcher/icon_resources.h"
#include "launcher/icon_theme.h"
#include "launcher/shortcut.h"
#include "platform/files.h"
#include "platform/mime.h"
#include "platform/random.h"

namespace launcher {

namespace {

using pellmor::ToLowerAscii;
using pellmor::Trim;

constexpr size_t kMaxDesktopEntryBytes = 1 << 20;
// Longest stretch of bytes handed to the GIF decoder for one embedded candidate.
constexpr size_t kMaxGIFCandidate = 524288;
constexpr size_t kMaxSiblingEntries = 4096;
// What one search keeps of the files it read, so five sizes do not read an executable five times.
constexpr size_t kReadCacheBytes = 96u << 20;

// Files read during one FileIconDataURLEx on this thread; outside one, every read goes to disk.
class ReadCache {
 public:
  const std::string* get(const std::string& path) {
    // Failed reads are remembered too, as an empty optional, so a missing file is not tried again
    // at each size.
    if (auto it = files_.find(path); it != files_.end()) return it->second ? &*it->second : nullptr;
    auto bytes = platform::ReadRegularFile(path, kMaxIconSourceBytes);
    std::optional<std::string> kept;
    if (bytes) kept = std::move(*bytes);
    size_t n = kept ? kept->size() : 0;
    // Going over the budget drops everything at once: with 80 MiB held, a 20 MiB file empties the
    // map and leaves 20 MiB held. Pointers handed out earlier are dead after that.
    if (held_ + n > kReadCacheBytes) {
      files_.clear();
      held_ = 0;
    }
    held_ += n;
    auto& slot = files_[path] = std::move(kept);
    return slot ? &*slot : nullptr;
  }

 private:
  std::map<std::string, std::optional<std::string>> files_;
  size_t held_ = 0;
};

// One pointer for each thread, so searches on different threads share no cache and need no lock.
thread_local ReadCache* activeCache = nullptr;

// Reads through the search's cache when one is active; the result lives until the next read.
const std::string* readSource(const std::string& path, std::optional<std::string>& own) {
  // With a cache, own stays empty and the map holds the bytes. Without one, own holds them and
  // must outlive the returned pointer.
  if (activeCache) return activeCache->get(path);
  auto bytes = platform::ReadRegularFile(path, kMaxIconSourceBytes);
  if (!bytes) return nullptr;
  own = std::move(*bytes);
  return &*own;
}

std::string lastExtension(const std::string& path) {
  std::string name = platform::BaseName(path);
  auto dot = name.rfind('.');
  // The dot is part of the result: "Setup.EXE" gives ".exe", "a.tar.gz" gives ".gz" and ".profile"
  // gives ".profile".
  return dot == std::string::npos ? "" : ToLowerAscii(name.substr(dot));
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Any byte from 0x80 up belongs to a multi-byte character in UTF-8.
bool hasNonASCII(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Paths relative to the program's folder are stored that way; they are meant beside it.
std::string besideExe(const std::string& path) {
  std::string p = Trim(path);
  if (p.empty() || p.front() == '/') return p;
  return platform::JoinPath(platform::ExeDir(), p);
}

// Used only for comparing: paths that differ in case count as one, while the candidate keeps its
// own spelling.
std::string dedupeKey(const std::string& path) { return ToLowerAscii(platform::CleanPath(besideExe(path))); }

// A name without a folder is a themed icon name (a desktop entry's Icon=, or a location naming one).
bool isIconName(const std::string& path) { return !path.empty() && path.find('/') == std::string::npos; }

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes: 10 bytes give 16. The encoder also
  // writes a closing NUL, which falls on the string's own terminator and is not counted in n.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

// Declared ahead because ownIcon and loadImageFile call each other.
std::optional<RGBAImage> loadImageFile(const std::string& path, uint32_t size);

// The Icon= of a desktop entry's main group.
std::string desktopIcon(std::string_view text) {
  bool inMain = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; it then runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.front() == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    // A prefix test only, so other keys starting with "Icon" pass it. "Icon = x" is taken because
    // "=" comes next, while "Icon[de]=x" leaves "[de]=x" and is passed over.
    if (!inMain || line.rfind("Icon", 0) != 0) continue;
    std::string rest = Trim(std::string_view(line).substr(4));
    if (!rest.empty() && rest.front() == '=') return Trim(std::string_view(rest).substr(1));
  }
  return "";
}

std::optional<RGBAImage> themedIcon(const std::string& name, uint32_t size) {
  std::string file = FindThemeIcon(name, size);
  if (file.empty()) return std::nullopt;
  std::optional<std::string> own;
  const std::string* bytes = readSource(file, own);
  if (!bytes) return std::nullopt;
  return DecodePNG(*bytes);
}

// The icon a file carries: the index-th icon group of a PE file; for index 0 also an .ico, PNG or
// GIF file's own picture and the Icon= of a desktop entry. A bare name is a themed icon.
std::optional<RGBAImage> ownIcon(const std::string& path, uint32_t index, uint32_t size) {
  // A themed icon is a single picture, so any index but 0 finds nothing.
  if (isIconName(path)) return index == 0 ? themedIcon(path, size) : std::nullopt;
  std::optional<std::string> own;
  const std::string* bytes = readSource(path, own);
  if (!bytes) return std::nullopt;
  std::string_view b = *bytes;
  // The type is judged by content before the extension is looked at, so a PNG with a misleading
  // name still decodes. PE comes before the index test because it alone can hold several icons.
  if (LooksLikePE(b)) return PEIconImage(b, index, size);
  if (index != 0) return std::nullopt;
  if (LooksLikeICO(b)) return ICOImage(b, size);
  if (b.substr(0, 4) == "\x89PNG") return DecodePNG(b);
  if (b.substr(0, 3) == "GIF") return DecodeGIFFirstFrame(b);
  if (lastExtension(path) == ".desktop" && b.size() <= kMaxDesktopEntryBytes) {
    // A copy of the name, since the calls below read another file and that read may drop these
    // bytes from the cache.
    std::string icon = desktopIcon(b);
    if (icon.empty()) return std::nullopt;
    if (icon.front() == '/') return loadImageFile(icon, size);
    return themedIcon(icon, size);
  }
  return std::nullopt;
}

std::optional<RGBAImage> loadImageFile(const std::string& path, uint32_t size) {
  if (lastExtension(path) == ".desktop") return std::nullopt;  // one level of indirection only
  return ownIcon(path, 0, size);
}

// The themed icon of the file's type, as a file manager shows it. Missing files have none.
std::optional<RGBAImage> typeIcon(const std::string& path, uint32_t size) {
  if (isIconName(path) || !platform::FileExists(path)) return std::nullopt;
  std::vector<std::string> names;
  if (platform::IsDirectory(path)) {
    names = {"folder", "inode-directory"};
  } else {
    std::string mime = platform::MimeTypeOfName(platform::BaseName(path));
    if (!mime.empty()) {
      // Theme names use a dash for the slash: "text/html" becomes "text-html".
      std::string name = mime;
      std::replace(name.begin(), name.end(), '/', '-');
      names.push_back(name);
    }
    // For an unknown type mime is empty, and so is media; no generic name is added.
    std::string media = mime.substr(0, mime.find('/'));
    if (media == "image" || media == "audio" || media == "video" || media == "text")
      names.push_back(media + "-x-generic");
    std::optional<std::string> own;
    // A file that cannot be read only loses the names drawn from its content.
    const std::string* bytes = readSource(path, own);
    if (bytes && bytes->rfind("\x7f"
                              "ELF",
                              0) == 0)
      names.push_back("application-x-executable");
    if (bytes && bytes->rfind("#!", 0) == 0) names.push_back("text-x-script");
    // Last resort for anything that is not a directory. The names run from specific to general,
    // and the first that yields a picture wins.
    names.push_back("text-x-generic");
  }
  for (const auto& name : names)
    if (auto img = themedIcon(name, size)) return img;
  return std::nullopt;
}

// The image drawn at size x size and read back as RGBA: nearly transparent near-black pixels
// become fully transparent.
std::string iconToPNG(const RGBAImage& icon, uint32_t size) {
  // The result is always size x size, whatever the proportions of the source.
  RGBAImage img = icon.width == size && icon.height == size ? icon : ScaleImage(icon, size, size);
  for (size_t i = 0; i + 3 < img.px.size(); i += 4) {
    uint8_t* p = &img.px[i];
    // Faint near-black such as (3, 3, 3) at alpha 7 is cleared, while (200, 0, 0) at alpha 7
    // stays. Clearing the colour of invisible pixels makes them all alike.
    if (p[3] == 0 || (p[3] < 8 && p[0] < 8 && p[1] < 8 && p[2] < 8)) p[0] = p[1] = p[2] = p[3] = 0;
  }
  return EncodePNG(img);
}

// The premultiplied 16-bit form of an 8-bit straight-alpha pixel, as high bytes, and its alpha.
struct Premultiplied {
  uint32_t R, G, B, a;
};
Premultiplied premultiply(const uint8_t* p) {
  // 257 spreads 0-255 over 0-65535. White at alpha 128 gives a = 32896 and channels of 128. The
  // largest product, 65535 * 65535, still fits 32 bits.
  uint32_t a = p[3] * 257u;
  auto c = [a](uint8_t v) { return (v * 257u * a / 65535u) >> 8; };
  return {c(p[0]), c(p[1]), c(p[2]), a};
}

}  // namespace

bool isSystemishName(std::string_view fileName) {
  static constexpr std::string_view kParts[] = {
      "msvc",  "mfc",    "vcr",    "ucrt",   "api-ms-", "ext-ms-", "vccorlib", "kernel",  "user32",  "gdi32",
      "ntdll", "advapi", "comctl", "comdlg", "ole32",   "oleaut",  "shell32",  "shlwapi", "wininet", "ws2_32"};
  std::string lower = ToLowerAscii(fileName);
  // The parts match anywhere in the name, not just at its start, and upper or lower case does not
  // matter.
  return std::any_of(std::begin(kParts), std::end(kParts),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

// Weak means blank, undecodable, or a mostly light picture with little dark or colour in it, such
// as a plain page. Channels are compared after premultiplying, so faint pixels count as dark.
bool isWeakIconPNG(std::string_view png) {
  if (png.empty()) return true;
  auto img = DecodePNG(png);
  if (!img) return true;
  uint64_t visible = 0, light = 0, veryLight = 0, dark = 0, colourful = 0;
  for (size_t i = 0; i + 3 < img->px.size(); i += 4) {
    auto [R, G, B, a] = premultiply(&img->px[i]);
    // 2056 is 8 * 257: pixels with alpha below 8 are left out of all counts.
    if (a < 2056) continue;
    ++visible;
    if (R > 180 && G > 180 && B > 180) ++light;
    if (R > 235 && G > 235 && B > 235) ++veryLight;
    if (R < 140 && G < 140 && B < 140) ++dark;
    if (std::max({R, G, B}) - std::min({R, G, B}) > 40) ++colourful;
  }
  // Too few pixels to show anything; this also keeps visible from being 0 in the divisions below.
  if (visible < 16) return true;
  // Whole percents, rounded down: 11 dark pixels of 200 give 5 and miss the limit, 12 give 6 and
  // meet it.
  auto pct = [visible](uint64_t n) { return n * 100 / visible; };
  if (pct(dark) >= 6) return false;
  // Mostly near-white pictures need 8 percent of coloured pixels to pass. Others are weak only
  // when under 6 percent are coloured and at least half are light.
  if (pct(veryLight) >= 70) return pct(colourful) < 8;
  return !(pct(colourful) >= 6 || pct(light) < 50);
}

// Returns "" for a picture with almost nothing in it, an enlarged crop when a large canvas holds a
// small drawing, and otherwise the input bytes unchanged, also when they do not decode.
std::string normalizeIconPNG(const std::string& png, uint32_t size) {
  auto img = DecodePNG(png);
  if (!img) return png;
  uint64_t pixels = uint64_t(img->width) * img->height, solid = 0;
  // The box starts inside out, so the first solid pixel sets all four edges.
  uint32_t x0 = img->width, y0 = img->height, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < img->height; ++y) {
    for (uint32_t x = 0; x < img->width; ++x) {
      if (img->at(x, y)[3] <= 23) continue;
      ++solid;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  // At 256 x 256 the limit is 163 solid pixels. Under 400 pixels in all the quotient is 0 and
  // nothing is refused here, which is why solid is tested again below before the box is used.
  if (pixels == 0 || solid < pixels / 400) return "";
  if (size < 128 || solid == 0) return png;
  uint32_t cw = x1 - x0 + 1, ch = y1 - y0 + 1;
  // Cropped only when the box covers less than a quarter of the picture: in 256 x 256, a box of
  // 100 x 100 is cropped and one of 128 x 128 is left alone.
  if (uint64_t(cw) * ch * 4 >= pixels) return png;
  // The crop is stretched to 128 x 128 by taking the nearest pixel; x * cw / 128 stays below cw,
  // so reads stay inside the box.
  RGBAImage out = MakeImage(128, 128);
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x) std::copy_n(img->at(x0 + x * cw / 128, y0 + y * ch / 128), 4, out.at(x, y));
  std::string encoded = EncodePNG(out);
  return encoded.empty() ? png : encoded;
}

std::string strongIconDataURL(std::string_view png) {
  if (png.empty() || isWeakIconPNG(png)) return "";
  return "data:image/png;base64," + base64(png);
}

// Scripts carry no icon, so the program that runs them supplies one. The path is only put together
// here; whether the file exists shows when it is read.
std::string preferHostIconPath(const std::string& path) {
  std::string ext = lastExtension(path);
  std::string host;
  if (ext == ".bat" || ext == ".cmd")
    host = "cmd.exe";
  else if (ext == ".ps1")
    host = "WindowsPowerShell/v1.0/powershell.exe";
  else if (ext == ".js" || ext == ".jse" || ext == ".vbs" || ext == ".vbe" || ext == ".wsf" || ext == ".wsh")
    host = "wscript.exe";
  if (host.empty()) return "";
  std::string windows;
  // SystemRoot decides when set and not empty; otherwise the Windows folder of the Wine prefix is
  // used, and without a prefix there is no host.
  if (const char* root = std::getenv("SystemRoot"); root && *root)
    windows = root;
  else if (std::string prefix = platform::WinePrefix(); !prefix.empty())
    windows = platform::JoinPath(prefix, "drive_c/windows");
  else
    return "";
  return platform::JoinPath(platform::JoinPath(windows, "system32"), host);
}

std::string iconPathFromLocation(std::string_view location) {
  std::string whole = Trim(location);
  if (whole.empty() || whole == ",") return "";
  // The last comma splits, so commas earlier in the path survive: "a,b.exe,3" gives "a,b.exe".
  // With nothing before the comma, as in ",3", the whole text is returned.
  auto comma = whole.rfind(',');
  if (comma == std::string::npos) return whole;
  std::string part = Trim(std::string_view(whole).substr(0, comma));
  return part.empty() ? whole : part;
}

uint32_t iconIndexFromLocation(std::string_view location) {
  auto comma = location.rfind(',');
  if (comma == std::string_view::npos) return 0;
  std::string text = Trim(location.substr(comma + 1));
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Trailing text or a number out of range gives index 0, the same as no index.
  if (*end != '\0' || errno != 0) return 0;
  // The sign is dropped, so "-5" gives 5. Subtracting in unsigned arithmetic also copes with the
  // smallest negative value, which has no positive counterpart.
  unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  return a > UINT32_MAX ? 0 : uint32_t(a);
}

// The order is the order of preference. For "/g/Game.exe" it is that file, then Game.ico,
// icon.ico, app.ico and Game.dll in /g.
std::vector<std::string> iconCandidatePaths(const std::string& path) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (Trim(p).empty()) return;
    if (seen.insert(ToLowerAscii(platform::CleanPath(p))).second) out.push_back(p);
  };
  // A shortcut's own icon location comes first, then what it points at.
  if (IsShortcutPath(path)) {
    Shortcut link = ResolveShortcut(path);
    if (!link.IconLocation.empty()) add(iconPathFromLocation(link.IconLocation));
    if (link.Target != Trim(path)) add(link.Target);
  }
  add(path);
  std::string dir = platform::DirName(path);
  std::string name = platform::BaseName(path);
  auto dot = name.rfind('.');
  // A name whose only dot comes first, such as ".tool", is kept whole as the stem.
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  add(platform::JoinPath(dir, stem + ".ico"));
  add(platform::JoinPath(dir, "icon.ico"));
  add(platform::JoinPath(dir, "app.ico"));
  add(platform::JoinPath(dir, stem + ".dll"));
  return out;
}

// Tries the file's icon sources in turn and returns the first that survives accept, as a PNG of at
// least 16 x 16.
std::string extractShellIconPNG(const std::string& path, uint32_t index, uint32_t size) {
  size = std::max<uint32_t>(size, 16);
  // All sources go through the same steps: draw at size, normalise, then refuse what is empty or
  // weak. It captures size by value, so it must come after the minimum is applied above.
  auto accept = [size](const std::optional<RGBAImage>& icon) -> std::string {
    if (!icon || icon->empty()) return "";
    std::string png = normalizeIconPNG(iconToPNG(*icon, size), size);
    return png.empty() || isWeakIconPNG(png) ? "" : png;
  };
  // An index the item names is what it asked for: no other icon of the file stands in for it.
  if (index != 0) return accept(ownIcon(path, index, size));
  auto shellIcon = [&]() {
    std::string png = accept(ownIcon(path, 0, size));
    return png.empty() ? accept(typeIcon(path, size)) : png;
  };
  // A .lnk file leaves its type's icon to the end, so that the generic picture does not hide one
  // found by index. For other files the type's icon comes before the groups after the first.
  bool shortcut = lastExtension(path) == ".lnk";
  if (!shortcut)
    if (std::string png = shellIcon(); !png.empty()) return png;
  for (uint32_t i = 0; i <= 5; ++i)
    if (std::string png = accept(ownIcon(path, i, size)); !png.empty()) return png;
  if (shortcut) return shellIcon();
  return "";
}

std::string iconTempCopyName(const std::string& source) {
  // The extension is kept because ownIcon and typeIcon go by it.
  std::string ext = lastExtension(source);
  if (ext.empty()) ext = ".bin";
  std::string random;
  // Each byte gives two hex digits, high half first, so 8 bytes make 16 characters.
  for (unsigned char c : platform::SecureRandomBytes(8))
    random += "0123456789abcdef"[c >> 4], random += "0123456789abcdef"[c & 15];
  return platform::JoinPath(platform::TempDir(), std::string(kIconTempPrefix) + "_" + random + ext);
}

std::string extractIconViaTempCopy(const std::string& path, uint32_t index, uint32_t size) {
  auto bytes = platform::ReadRegularFile(path, kMaxIconSourceBytes);
  if (!bytes) return "";
  std::string copy = iconTempCopyName(path);
  // Only this user may read the copy: the source may be private.
  if (!platform::WriteFileAtomic(copy, *bytes, 0600)) {
    (void)platform::RemoveFile(copy);
    return "";
  }
  // The copy is removed only after this returns, since extraction opens it by path, possibly
  // several times.
  std::string png = extractShellIconPNG(copy, index, size);
  (void)platform::RemoveFile(copy);
  return png;
}

std::string tryShellIconPNG(const std::string& path, uint32_t index, uint32_t size) {
  std::string png = extractShellIconPNG(path, index, size);
  // The copy has a new file name, which is the point of the retry for paths outside ASCII. Theme
  // names and directories are left out, as they have no file bytes to copy.
  if (png.empty() && hasNonASCII(path) && !isIconName(path) && !platform::IsDirectory(path))
    png = extractIconViaTempCopy(path, index, size);
  return png;
}

// Returns neighbours in three runs: names containing "res" and .icl or .ico files, then programs,
// then libraries. Callers stop at the first good icon, so this order decides which file wins.
std::vector<std::string> siblingIconSources(const std::string& path) {
  std::string dir = platform::DirName(path);
  auto entries = platform::ListDir(dir, kMaxSiblingEntries);
  if (!entries) return {};
  // Directory listings have no fixed order; sorting makes the same folder give the same icon each
  // time.
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string own = ToLowerAscii(platform::BaseName(path));
  std::vector<std::string> a, b, c;
  for (const auto& e : *entries) {
    if (e.dir) continue;
    std::string lower = ToLowerAscii(e.name);
    // The item itself has been tried already, and runtime or system libraries say nothing about
    // this program.
    if (lower == own || isSystemishName(lower)) continue;
    auto dot = lower.rfind('.');
    std::string ext = dot == std::string::npos ? "" : lower.substr(dot);
    if (ext != ".exe" && ext != ".dll" && ext != ".icl" && ext != ".ico") continue;
    std::string full = platform::JoinPath(dir, e.name);
    if (lower.find("res") != std::string::npos || ext == ".icl" || ext == ".ico")
      a.push_back(full);
    else if (ext == ".exe")
      b.push_back(full);
    else
      c.push_back(full);
  }
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// Looks for GIF signatures anywhere in the bytes, decodes a bounded number of candidates and keeps
// the PNG form of the one with the best score.
EmbeddedGIFScan scanEmbeddedGIF(std::string_view f) {
  EmbeddedGIFScan scan;
  int64_t bestScore = 0;
  // Where the next ';' (a GIF's trailer) lies, kept so the search for it never goes over the same
  // bytes twice: with a ';' far off, searching again for every candidate would be quadratic.
  size_t semi = 0;
  bool semiKnown = false;
  size_t i = 0;
  while (i + 6 < f.size() && scan.decoded < kMaxEmbeddedGIFDecodes) {
    size_t at = f.find("GIF", i);
    if (at == std::string_view::npos || at + 6 >= f.size()) break;
    std::string_view magic = f.substr(at, 6);
    if (magic != "GIF87a" && magic != "GIF89a") {
      i = at + 1;
      continue;
    }
    // The known ';' is used again while it lies ahead of this candidate. Once a search has found
    // none, npos is kept and no further search is made.
    if (!semiKnown || (semi != std::string_view::npos && semi < at + 6)) {
      semi = f.find(';', at + 6);
      semiKnown = true;
    }
    // A candidate ends at the earliest of the next ';', the next "GIF" text, the size cap and the
    // end of the file.
    size_t end = semi == std::string_view::npos ? f.size() : semi + 1;
    if (at + 16 < f.size())
      if (size_t next = f.find("GIF", at + 17); next != std::string_view::npos) end = std::min(end, next);
    end = std::min({end, at + kMaxGIFCandidate, f.size()});
    // The search goes on after this candidate; at + 1 guarantees progress in any case.
    i = std::max(end, at + 1);

    // Counted before decoding, so candidates that fail use up the allowance too.
    ++scan.decoded;
    auto img = DecodeGIFFirstFrame(f.substr(at, end - at));
    if (!img || img->width < 16 || img->height < 16 || img->width > 512 || img->height > 512) continue;
    // Width as a percentage of height: 64 x 32 gives 200 and just passes, so shapes up to 2:1
    // either way are allowed.
    int64_t ratio = int64_t(img->width) * 100 / img->height;
    if (ratio < 50 || ratio > 200) continue;
    int64_t visible = 0, colourful = 0;
    for (size_t p = 0; p + 3 < img->px.size(); p += 4) {
      auto [R, G, B, a] = premultiply(&img->px[p]);
      if (a < 2056) continue;
      ++visible;
      if (std::max({R, G, B}) - std::min({R, G, B}) > 30) ++colourful;
    }
    // Testing visible first also avoids dividing by zero.
    if (visible < 32 || colourful * 100 / visible < 5) continue;
    std::string png = EncodePNG(*img);
    if (png.empty()) continue;
    // Area, colour and squareness add up: 32 x 32 with 500 coloured pixels scores 1024 + 10000 +
    // 5000 = 16024. On a tie the earlier picture stays.
    int64_t score = int64_t(img->width) * img->height + 20 * colourful + 50 * (100 - std::abs(ratio - 100));
    if (scan.png.empty() || score > bestScore) scan.png = std::move(png), bestScore = score;
  }
  return scan;
}

std::string extractEmbeddedGIFIcon(const std::string& path) {
  std::optional<std::string> own;
  const std::string* bytes = readSource(path, own);
  if (!bytes || bytes->size() < 32) return "";
  // The result is not judged for weakness here; the caller passes it through strongIconDataURL.
  return scanEmbeddedGIF(*bytes).png;
}

namespace {

struct Candidate {
  std::string path;
  uint32_t index;
};

// Sizes form the outer loop: all candidates are tried at one size before the next size is used, so
// a later candidate can win over an earlier one that only works at a later size.
std::string firstPass(const std::vector<Candidate>& candidates) {
  for (uint32_t size : kIconSizes)
    for (const auto& c : candidates)
      if (std::string url = strongIconDataURL(tryShellIconPNG(c.path, c.index, size)); !url.empty()) return url;
  return "";
}

}  // namespace

std::string FileIconDataURLEx(const std::string& rawPath, const std::string& location) {
  std::string path = besideExe(rawPath);
  if (path.empty() && Trim(location).empty()) return "";
  ReadCache cache;
  // The previous pointer is put back by Restore on every return. Otherwise activeCache would go on
  // pointing at a cache that died with this call.
  ReadCache* outer = activeCache;
  activeCache = &cache;
  struct Restore {
    ReadCache* outer;
    ~Restore() { activeCache = outer; }
  } restore{outer};

  std::vector<Candidate> candidates;
  std::set<std::string> seen;
  auto add = [&](const std::string& p, uint32_t index) {
    if (Trim(p).empty()) return;
    // The index is part of the key, so one file can be tried both at the index the location names
    // and at 0.
    if (seen.insert(dedupeKey(p) + "#" + std::to_string(index)).second) candidates.push_back({p, index});
  };
  // Candidates are added in order of trust in the match: the stated location, the script host,
  // then the item and the files beside it.
  if (!Trim(location).empty()) add(iconPathFromLocation(location), iconIndexFromLocation(location));
  std::string host = preferHostIconPath(path);
  if (!host.empty()) add(host, 0);
  if (!path.empty())
    for (const auto& p : iconCandidatePaths(path)) add(p, 0);
  if (std::string url = firstPass(candidates); !url.empty()) return url;
  // Another program's icon would only mislead on an item whose file is gone.
  if (!host.empty() || path.empty() || !platform::FileExists(path)) return "";

  auto siblings = siblingIconSources(path);
  // The item's own bytes are scanned before those of its neighbours; of these only libraries and
  // names containing "res" are scanned.
  std::vector<std::string> gifSources{path};
  for (const auto& s : siblings) {
    std::string lower = ToLowerAscii(platform::BaseName(s));
    if (lower.find("res") != std::string::npos || endsWith(lower, ".dll")) gifSources.push_back(s);
  }
  for (const auto& s : gifSources)
    if (std::string url = strongIconDataURL(extractEmbeddedGIFIcon(s)); !url.empty()) return url;

  std::vector<Candidate> siblingCandidates;
  for (const auto& s : siblings) {
    std::string lower = ToLowerAscii(platform::BaseName(s));
    // Libraries with "res" in their name serve only the GIF scan above.
    if (endsWith(lower, ".dll") && lower.find("res") != std::string::npos) continue;
    // The first four groups of each neighbour are tried one by one; for a file with a single
    // picture, such as an .ico, only index 0 can give a result.
    for (uint32_t i = 0; i < 4; ++i) siblingCandidates.push_back({s, i});
  }
  return firstPass(siblingCandidates);
}

}  // namespace launcher
