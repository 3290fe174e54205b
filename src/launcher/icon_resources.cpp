/*
 * Finds the icon images inside PE and .ico files and decodes the one that suits a wanted size.
 * PEIconImage walks the resource tree from a group to its images, while ICOImage reads offsets
 * straight from the file's directory. Both gather views of the raw images and hand them to
 * pickImage, which ranks them and decodes until one succeeds. The views point into the caller's
 * bytes, which must stay alive for the whole call. Numbers are read by unchecked helpers, so a
 * range check has to come before them.
 */
#include "launcher/icon_resources.h"

#include <algorithm>
#include <vector>

namespace launcher {

namespace {

// A group resource only lists its images by id; the pixels are separate resources under the icon
// type.
constexpr uint32_t kRTIcon = 3;
constexpr uint32_t kRTGroupIcon = 14;
// Real icon groups hold a handful of images; more is hostile and only costs time.
constexpr size_t kMaxGroupEntries = 256;
// Entries are tried best first, so giving up after this many skips only worse fits and bounds the
// work on a file full of broken images.
constexpr int kMaxDecodeTries = 8;

// Little-endian and without a range check: the caller must know that off + 1 lies inside b.
uint16_t u16(std::string_view b, size_t off) { return uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8); }
uint32_t u32(std::string_view b, size_t off) { return u16(b, off) | uint32_t(u16(b, off + 2)) << 16; }
// Written as a subtraction because off + len could wrap. For 100 bytes, off 90 and len 20: 90 is
// within 100, but 20 exceeds the 10 left, so the answer is no.
bool fits(std::string_view b, uint64_t off, uint64_t len) { return off <= b.size() && len <= b.size() - off; }

struct Entry {
  uint32_t side = 0;  // the larger of width and height as the directory states it
  uint16_t bits = 0;
  std::string_view data;
};

// A device-independent bitmap as stored in icons: header, palette, colour rows bottom-up, then the
// 1-bit mask (set = transparent). 32-bit images carry alpha; when all of it is zero the mask rules.
std::optional<RGBAImage> decodeDIB(std::string_view d) {
  if (!fits(d, 0, 40)) return std::nullopt;
  uint32_t hdr = u32(d, 0);
  auto width = int32_t(u32(d, 4));
  // The stored height counts the colour rows and the mask rows together: 64 means a picture 32
  // rows high.
  auto height2 = int32_t(u32(d, 8));
  uint16_t bits = u16(d, 14);
  uint32_t compression = u32(d, 16);
  uint32_t used = u32(d, 32);
  if (hdr < 40 || width <= 0 || height2 <= 1 || compression != 0) return std::nullopt;
  uint32_t w = uint32_t(width), h = uint32_t(height2) / 2;
  if (w > kMaxIconSide || h > kMaxIconSide) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // Zero or an oversized count means the full palette: at 8 bits, 0 and 300 both give 256, while
  // 16 gives 16. Above 8 bits the palette is taken as empty.
  uint32_t colors = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : 1u << bits) : 0;
  uint64_t palOff = hdr;
  uint64_t xorOff = palOff + uint64_t(colors) * 4;
  // Rows are padded to 4 bytes: 17 pixels of 24 bits take 51 bytes and are stored in 52.
  uint64_t xorStride = (uint64_t(w) * bits + 31) / 32 * 4;
  uint64_t andOff = xorOff + xorStride * h;
  uint64_t andStride = (uint64_t(w) + 31) / 32 * 4;
  if (!fits(d, xorOff, xorStride * h)) return std::nullopt;
  bool hasMask = fits(d, andOff, andStride * h);
  // Only 32-bit pictures can do without a mask, since they may carry their own alpha.
  if (!hasMask && bits != 32) return std::nullopt;

  RGBAImage img = MakeImage(w, h);
  bool anyAlpha = false;
  for (uint32_t y = 0; y < h; ++y) {
    uint64_t row = xorOff + uint64_t(h - 1 - y) * xorStride;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      uint32_t idx = 0;
      switch (bits) {
        // Stored as blue, green, red, alpha, so the channels are swapped on the way to RGBA.
        case 32:
          p[2] = uint8_t(d[row + x * 4]);
          p[1] = uint8_t(d[row + x * 4 + 1]);
          p[0] = uint8_t(d[row + x * 4 + 2]);
          p[3] = uint8_t(d[row + x * 4 + 3]);
          anyAlpha = anyAlpha || p[3] != 0;
          continue;
        case 24:
          p[2] = uint8_t(d[row + x * 3]);
          p[1] = uint8_t(d[row + x * 3 + 1]);
          p[0] = uint8_t(d[row + x * 3 + 2]);
          p[3] = 255;
          continue;
        default: {
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and
          // takes byte 1 shifted by 4; x = 3 takes the same byte unshifted.
          uint64_t bit = uint64_t(x) * bits;
          uint8_t byte = uint8_t(d[row + bit / 8]);
          idx = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
      }
      // The palette ends where the colour rows begin, so this test also keeps the reads below
      // inside the range already checked.
      if (idx >= colors) return std::nullopt;
      p[2] = uint8_t(d[palOff + idx * 4]);
      p[1] = uint8_t(d[palOff + idx * 4 + 1]);
      p[0] = uint8_t(d[palOff + idx * 4 + 2]);
      p[3] = 255;
    }
  }
  // Real alpha makes the mask irrelevant. With no alpha at all, the loop below sets every pixel's
  // alpha from the mask.
  if (bits == 32 && anyAlpha) return img;
  if (!hasMask) return std::nullopt;
  for (uint32_t y = 0; y < h; ++y) {
    uint64_t row = andOff + uint64_t(h - 1 - y) * andStride;
    for (uint32_t x = 0; x < w; ++x) {
      bool clear = (uint8_t(d[row + x / 8]) >> (7 - x % 8)) & 1;
      uint8_t* p = img.at(x, y);
      if (clear)
        p[0] = p[1] = p[2] = p[3] = 0;
      else
        p[3] = 255;
    }
  }
  return img;
}

std::optional<RGBAImage> decodeEntry(std::string_view data) {
  static constexpr std::string_view kPNG("\x89PNG\r\n\x1a\n", 8);
  if (data.substr(0, kPNG.size()) == kPNG) return DecodePNG(data);
  return decodeDIB(data);
}

// Entries at least as large as wanted come first, smallest leading, then the smaller ones, largest
// leading. For size 48, sides 16, 32, 64 and 256 are tried as 64, 256, 32, 16. One that does not
// decode gives way to the next.
std::optional<RGBAImage> pickImage(std::vector<Entry> entries, uint32_t size) {
  std::stable_sort(entries.begin(), entries.end(), [size](const Entry& a, const Entry& b) {
    bool aBig = a.side >= size, bBig = b.side >= size;
    if (aBig != bBig) return aBig;
    if (a.side != b.side) return aBig ? a.side < b.side : a.side > b.side;
    return a.bits > b.bits;
  });
  int tries = 0;
  for (const Entry& e : entries) {
    if (++tries > kMaxDecodeTries) break;
    if (auto img = decodeEntry(e.data)) return img;
  }
  return std::nullopt;
}

// A side is stored in one byte, where 0 stands for 256.
uint32_t sideOf(uint8_t w, uint8_t h) { return std::max(w == 0 ? 256u : w, h == 0 ? 256u : h); }

// The parts of a PE file needed to find resources.
struct PE {
  std::string_view file;
  uint64_t sections = 0;
  uint16_t sectionCount = 0;
  uint64_t root = 0;  // file offset of the resource tree

  // File offset of len bytes at the relative virtual address, when a section holds them.
  std::optional<uint64_t> offsetOf(uint32_t rva, uint32_t len) const {
    for (uint16_t i = 0; i < sectionCount; ++i) {
      uint64_t s = sections + uint64_t(i) * 40;
      uint32_t vsize = u32(file, s + 8), va = u32(file, s + 12), raw = u32(file, s + 16), ptr = u32(file, s + 20);
      // The two sizes can differ through padding, so the larger decides which section holds the
      // address; whether the bytes really exist in the file is checked afterwards.
      uint32_t extent = std::max(vsize, raw);
      if (rva < va || rva - va >= extent) continue;
      uint64_t off = uint64_t(ptr) + (rva - va);
      if (fits(file, off, len)) return off;
      return std::nullopt;
    }
    return std::nullopt;
  }

  struct DirEntry {
    uint32_t name;  // id, or the name's offset with the top bit set
    uint32_t target;
  };
  std::vector<DirEntry> dir(uint64_t off) const {
    std::vector<DirEntry> out;
    if (!fits(file, root + off, 16)) return out;
    // Entries with names and entries with ids are counted separately but stored as one run.
    uint64_t count = uint64_t(u16(file, root + off + 12)) + u16(file, root + off + 14);
    uint64_t first = root + off + 16;
    // A count larger than the file can hold is cut to the whole entries that remain, which also
    // bounds the reserve.
    if (!fits(file, first, count * 8)) count = (file.size() - std::min<uint64_t>(first, file.size())) / 8;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) out.push_back({u32(file, first + i * 8), u32(file, first + i * 8 + 4)});
    return out;
  }
  // The top bit tells a subdirectory from a data entry; the other bits are an offset from the
  // tree's root.
  static bool isDir(uint32_t target) { return target & 0x80000000u; }
  static uint32_t dirOffset(uint32_t target) { return target & 0x7fffffffu; }

  std::vector<DirEntry> typeDir(uint32_t type) const {
    for (const auto& e : dir(0))
      if (e.name == type && isDir(e.target)) return dir(dirOffset(e.target));
    return {};
  }
  // The bytes of a name-level entry: its first language's data.
  std::optional<std::string_view> data(const DirEntry& named) const {
    if (!isDir(named.target)) return std::nullopt;
    for (const auto& lang : dir(dirOffset(named.target))) {
      if (isDir(lang.target)) continue;
      // Unlike directory offsets, the data entry's first field is an address in the loaded image,
      // so it must go through the section table.
      uint64_t d = root + lang.target;
      if (!fits(file, d, 8)) return std::nullopt;
      auto off = offsetOf(u32(file, d), u32(file, d + 4));
      if (!off) return std::nullopt;
      return file.substr(*off, u32(file, d + 4));
    }
    return std::nullopt;
  }
};

std::optional<PE> parsePE(std::string_view f) {
  if (!LooksLikePE(f)) return std::nullopt;
  uint64_t coff = uint64_t(u32(f, 0x3c)) + 4;
  if (!fits(f, coff, 20)) return std::nullopt;
  PE pe{f};
  pe.sectionCount = u16(f, coff + 2);
  uint16_t optSize = u16(f, coff + 16);
  uint64_t opt = coff + 20;
  if (!fits(f, opt, optSize) || optSize < 2) return std::nullopt;
  uint16_t magic = u16(f, opt);
  // The optional header's magic tells 32-bit from 64-bit files, whose directory counts lie at
  // different places. Resources are the third directory, so at least three must be present.
  uint64_t countAt = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
  if (countAt == 0 || optSize < countAt + 4 + 3 * 8) return std::nullopt;
  if (u32(f, opt + countAt) < 3) return std::nullopt;
  uint64_t resDir = opt + countAt + 4 + 2 * 8;
  pe.sections = opt + optSize;
  if (!fits(f, pe.sections, uint64_t(pe.sectionCount) * 40)) return std::nullopt;
  // offsetOf needs the section table, so sections and sectionCount have to be set and checked
  // before this call.
  auto root = pe.offsetOf(u32(f, resDir), 16);
  if (!root) return std::nullopt;
  pe.root = *root;
  return pe;
}

}  // namespace

bool LooksLikePE(std::string_view f) {
  if (f.size() < 64 || f.substr(0, 2) != "MZ") return false;
  uint64_t at = u32(f, 0x3c);
  return fits(f, at, 4) && f.substr(at, 4) == std::string_view("PE\0\0", 4);
}

bool LooksLikeICO(std::string_view f) { return f.size() >= 6 && u16(f, 0) == 0 && u16(f, 2) == 1 && u16(f, 4) > 0; }

std::optional<RGBAImage> PEIconImage(std::string_view file, uint32_t index, uint32_t size) {
  auto pe = parsePE(file);
  if (!pe) return std::nullopt;
  auto groups = pe->typeDir(kRTGroupIcon);
  if (index >= groups.size()) return std::nullopt;
  auto group = pe->data(groups[index]);
  if (!group || group->size() < 6 || u16(*group, 2) != 1) return std::nullopt;
  auto icons = pe->typeDir(kRTIcon);
  std::vector<Entry> entries;
  // The smallest of the stated count, the whole entries present and the cap: a group of 34 bytes
  // has room for (34 - 6) / 14 = 2.
  size_t count = std::min<size_t>({u16(*group, 4), (group->size() - 6) / 14, kMaxGroupEntries});
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + i * 14;
    uint16_t id = u16(*group, e + 12);
    auto icon = std::find_if(icons.begin(), icons.end(), [id](const PE::DirEntry& d) { return d.name == id; });
    // An image that is listed but absent is skipped, so the rest of the group can still serve.
    if (icon == icons.end()) continue;
    auto bytes = pe->data(*icon);
    if (!bytes) continue;
    entries.push_back({sideOf(uint8_t((*group)[e]), uint8_t((*group)[e + 1])), u16(*group, e + 6), *bytes});
  }
  return pickImage(std::move(entries), size);
}

std::optional<RGBAImage> ICOImage(std::string_view file, uint32_t size) {
  if (!LooksLikeICO(file)) return std::nullopt;
  std::vector<Entry> entries;
  // Entries here are 16 bytes, not 14: they end in a 4-byte file offset where a group has a 2-byte
  // id.
  size_t count = std::min<size_t>({u16(file, 4), (file.size() - 6) / 16, kMaxGroupEntries});
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + i * 16;
    uint32_t len = u32(file, e + 8), off = u32(file, e + 12);
    if (!fits(file, off, len)) continue;
    entries.push_back({sideOf(uint8_t(file[e]), uint8_t(file[e + 1])), u16(file, e + 6), file.substr(off, len)});
  }
  return pickImage(std::move(entries), size);
}

}  // namespace launcher
