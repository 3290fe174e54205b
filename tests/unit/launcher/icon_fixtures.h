#pragma once
// Small writers of icon-bearing files for tests: PNG pictures, icon bitmaps, .ico files, GIFs and
// PE files with icon resources, so every case shows its bytes in the test that uses it.
#include <gif_lib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/icon_image.h"

namespace launcher::testing {

struct Pixel {
  uint8_t r, g, b, a;
};

// A canvas of one colour with an optional rectangle of another.
inline RGBAImage Canvas(uint32_t w, uint32_t h, Pixel bg, Pixel fg = {}, uint32_t x0 = 0, uint32_t y0 = 0,
                        uint32_t x1 = 0, uint32_t y1 = 0) {
  RGBAImage img = MakeImage(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      Pixel p = x >= x0 && x < x1 && y >= y0 && y < y1 ? fg : bg;
      uint8_t* q = img.at(x, y);
      q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
    }
  return img;
}

inline void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v & 0xffff));
  Put16(s, uint16_t(v >> 16));
}
inline void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xff);
}

// A 32-bit icon bitmap (header, BGRA rows bottom-up, an all-opaque mask).
inline std::string IconDIB(const RGBAImage& img) {
  std::string d;
  Put32(d, 40);
  Put32(d, img.width);
  Put32(d, img.height * 2);
  Put16(d, 1);
  Put16(d, 32);
  for (int i = 0; i < 6; ++i) Put32(d, 0);
  for (uint32_t y = img.height; y-- > 0;)
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      d += char(p[2]), d += char(p[1]), d += char(p[0]), d += char(p[3]);
    }
  d.append(size_t((img.width + 31) / 32 * 4) * img.height, '\0');
  return d;
}

// One image of an icon: its bytes (PNG or bitmap) and the size its directory states.
struct IconImage {
  uint32_t side;
  std::string bytes;
};

inline std::string ICOFile(const std::vector<IconImage>& images) {
  std::string f;
  Put16(f, 0), Put16(f, 1), Put16(f, uint16_t(images.size()));
  uint32_t off = uint32_t(6 + 16 * images.size());
  for (const auto& im : images) {
    f += char(im.side >= 256 ? 0 : im.side), f += char(im.side >= 256 ? 0 : im.side), f += '\0', f += '\0';
    Put16(f, 1), Put16(f, 32), Put32(f, uint32_t(im.bytes.size())), Put32(f, off);
    off += uint32_t(im.bytes.size());
  }
  for (const auto& im : images) f += im.bytes;
  return f;
}

// A PE32 file with one .rsrc section holding the icon groups given (each group a list of
// images), in group order, with RT_ICON ids counted from 1.
inline std::string PEWithIcons(const std::vector<std::vector<IconImage>>& groups) {
  // type -> list of (id, data)
  std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> types;
  uint16_t nextIcon = 1;
  uint32_t groupId = 100;
  for (const auto& g : groups) {
    std::string dir;
    Put16(dir, 0), Put16(dir, 1), Put16(dir, uint16_t(g.size()));
    for (const auto& im : g) {
      dir += char(im.side >= 256 ? 0 : im.side), dir += char(im.side >= 256 ? 0 : im.side), dir += '\0', dir += '\0';
      Put16(dir, 1), Put16(dir, 32), Put32(dir, uint32_t(im.bytes.size())), Put16(dir, nextIcon);
      types[3].push_back({nextIcon++, im.bytes});
    }
    types[14].push_back({groupId++, dir});
  }
  constexpr uint32_t kRVA = 0x1000;
  // Layout: root dir, type dirs, language dirs, data entries, data.
  size_t typeDirs = 16 + 8 * types.size();
  size_t names = 0;
  for (auto& [t, list] : types) names += list.size();
  size_t langDirs = typeDirs;
  for (auto& [t, list] : types) langDirs += 16 + 8 * list.size();
  size_t entries = langDirs + names * 24;
  size_t data = entries + names * 16;
  std::string r(data, '\0');
  auto dirHeader = [&](size_t at, size_t count) {
    r[at + 14] = char(count & 0xff);
    r[at + 15] = char(count >> 8);
  };
  dirHeader(0, types.size());
  size_t typeAt = typeDirs, t = 0, n = 0;
  for (auto& [type, list] : types) {
    Set32(r, 16 + 8 * t, type);
    Set32(r, 16 + 8 * t + 4, uint32_t(0x80000000u | typeAt));
    dirHeader(typeAt, list.size());
    for (size_t i = 0; i < list.size(); ++i, ++n) {
      size_t lang = langDirs + n * 24, entry = entries + n * 16;
      Set32(r, typeAt + 16 + 8 * i, list[i].first);
      Set32(r, typeAt + 16 + 8 * i + 4, uint32_t(0x80000000u | lang));
      dirHeader(lang, 1);
      Set32(r, lang + 16, 0x409);
      Set32(r, lang + 20, uint32_t(entry));
      Set32(r, entry, uint32_t(kRVA + r.size()));
      Set32(r, entry + 4, uint32_t(list[i].second.size()));
      r += list[i].second;
    }
    typeAt += 16 + 8 * list.size();
    ++t;
  }

  std::string f(0x200, '\0');
  f[0] = 'M', f[1] = 'Z';
  Set32(f, 0x3c, 0x40);
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  size_t coff = 0x44, opt = coff + 20;
  f[coff] = char(0x4c), f[coff + 1] = char(0x01);
  f[coff + 2] = 1;           // one section
  f[coff + 16] = char(224);  // optional header size
  f[opt] = char(0x0b), f[opt + 1] = 1;
  Set32(f, opt + 92, 16);
  Set32(f, opt + 96 + 16, kRVA);
  Set32(f, opt + 96 + 20, uint32_t(r.size()));
  size_t sec = opt + 224;
  f.replace(sec, 5, ".rsrc");
  Set32(f, sec + 8, uint32_t(r.size()));
  Set32(f, sec + 12, kRVA);
  Set32(f, sec + 16, uint32_t(r.size()));
  Set32(f, sec + 20, 0x200);
  return f + r;
}

// A GIF89a of w x h with a four-colour table (0 white, 1 red, 2 blue, 3 black), each pixel's index
// given by the function.
template <class F>
std::string GIFFile(int w, int h, F index) {
  std::string out;
  auto write = [](GifFileType* gif, const GifByteType* buf, int len) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), size_t(len));
    return len;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write, &err);
  GifColorType colors[4] = {{255, 255, 255}, {220, 20, 20}, {20, 20, 220}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[size_t(x)] = GifPixelType(index(x, y));
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace launcher::testing
