// Icon extraction: icon groups of PE files written by the test, the weak-icon and crop rules on
// synthetic pictures, the embedded-GIF scan, themed icons in an icon-theme tree of the test, and
// the candidate order of the whole search.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fixtures/shell_link_writer.h"
#include "launcher/icon_image.h"
#include "launcher/icon_resources.h"
#include "launcher/icon_theme.h"
#include "launcher/icons.h"
#include "unit/launcher/icon_fixtures.h"
#include "unit/store/store_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace launcher::testing;
using store::testing::ScratchDir;

// Checks how the icon search turns a program, shortcut, script, desktop entry or file type into a
// PNG data URL. The tests write small files with plain-coloured icons into a scratch folder, call
// FileIconDataURLEx, decode the answer with FromDataURL and look at its middle pixel, so the
// colour tells which source won. The IconTest fixture first points the environment at that folder
// and restores it afterwards. The rules and readers beneath the search are also called directly,
// on bytes built in memory.
constexpr Pixel kWhite{255, 255, 255, 255}, kRed{220, 20, 20, 255}, kBlue{20, 20, 220, 255}, kGreen{20, 180, 20, 255},
    kClear{0, 0, 0, 0}, kGrey{200, 200, 200, 255};

// Parent folders are made as needed and an existing file is replaced. The stream is a temporary,
// so the file is flushed and closed when the statement ends, before a search reads it. Binary mode
// keeps the bytes exactly as given.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string PNG(const RGBAImage& img) { return EncodePNG(img); }

// The picture inside a data URL.
std::optional<RGBAImage> FromDataURL(const std::string& url) {
  // Gives nothing for any other text, including the empty string the search returns when it finds
  // no icon, so tests can assert on the result directly.
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  std::string b64 = url.substr(prefix.size()), raw((b64.size() / 4) * 3, '\0');
  // EVP_DecodeBlock counts the padding as decoded zero bytes, so one is taken off below for each
  // "=". Eight characters ending in "==" report 6 bytes, of which 4 are real. Malformed input
  // gives a negative result.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (n < 0) return std::nullopt;
  while (!b64.empty() && b64.back() == '=') b64.pop_back(), --n;
  raw.resize(size_t(n));
  return DecodePNG(raw);
}

// The colour in the middle of a picture.
Pixel Centre(const RGBAImage& img) {
  // With an even side this is the pixel just right of and below the middle: (24, 24) in a 48-pixel
  // image.
  const uint8_t* p = img.at(img.width / 2, img.height / 2);
  return {p[0], p[1], p[2], p[3]};
}
// Allows a difference of up to 7 per channel, which leaves room for rounding when an icon is
// scaled. The test colours differ by far more: red and blue are 200 apart in two channels. Alpha
// is not compared.
bool Near(Pixel a, Pixel b) { return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8; }

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may not survive
  // the change. An unset variable is saved as nullopt, which keeps it distinct from one set to an
  // empty string.
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // Undone in reverse order, so a name that was set twice ends up with the value it had before
    // the first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first, it->second->c_str(), 1);
      else
        ::unsetenv(it->first);
    }
  }

 private:
  // The names are kept as bare pointers and must outlive this object; the callers pass string
  // literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Every search looks at the test's own folders only: no theme, configuration or Wine prefix of
// the machine running the tests.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests rely on these places: themes go under "share", the GTK settings under "home/.config",
    // and Windows programs under "wine/drive_c".
    env_.Set("HOME", (dir_ / "home").string());
    env_.Set("XDG_DATA_HOME", (dir_ / "home/.local/share").string());
    env_.Set("XDG_CONFIG_HOME", (dir_ / "home/.config").string());
    env_.Set("XDG_DATA_DIRS", (dir_ / "share").string());
    env_.Set("WINEPREFIX", (dir_ / "wine").string());
    env_.Set("SystemRoot", "");
  }

  // The order of these members matters. dir_ is initialised from scratch_, and env_ is destroyed
  // first, so the environment is restored before the scratch folder object goes away.
  ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  ScopedEnv env_;
};

// Group 0 holds only a plain white page; group 1 a small blue and a large red image.
std::string TwoGroupPE() {
  // The groups mix both encodings an icon may have, bitmap and PNG, and each image has its own
  // colour so that a test can tell which was picked.
  return PEWithIcons({{{32, IconDIB(Canvas(32, 32, kWhite))}},
                      {{16, IconDIB(Canvas(16, 16, kBlue))}, {256, PNG(Canvas(256, 256, kRed))}}});
}

TEST_F(IconTest, PEIconGroupsChooseTheImageForTheSize) {
  std::string pe = TwoGroupPE();
  ASSERT_TRUE(LooksLikePE(pe));
  // Group 1 has no 48-pixel image; the 256-pixel one is taken rather than enlarging the 16-pixel
  // one.
  auto big = PEIconImage(pe, 1, 48);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 256u);
  EXPECT_TRUE(Near(Centre(*big), kRed));
  auto small = PEIconImage(pe, 1, 16);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 16u);
  EXPECT_TRUE(Near(Centre(*small), kBlue));
  // Groups are counted from 0, so index 2 is just past the end and must give nothing.
  EXPECT_FALSE(PEIconImage(pe, 2, 48));
}

TEST_F(IconTest, ExecutableGetsItsLargestStrongIconPastAWeakGroup) {
  Write(dir_ / "app/tool.exe", TwoGroupPE());
  auto img = FromDataURL(FileIconDataURLEx((dir_ / "app/tool.exe").string(), ""));
  ASSERT_TRUE(img);
  // The icon comes from the 256-pixel image and is scaled down to 48. Red shows that the white
  // page in group 0 was passed over as weak.
  EXPECT_EQ(img->width, 48u);
  EXPECT_TRUE(Near(Centre(*img), kRed));
}

TEST_F(IconTest, ExplicitLocationComesFirstAndItsIndexIsUsedAlone) {
  Write(dir_ / "app/tool.exe", PEWithIcons({{{48, PNG(Canvas(48, 48, kRed))}}}));
  // A strong first icon: the index asked for must still win over it.
  Write(dir_ / "app/icons.dll", PEWithIcons({{{48, PNG(Canvas(48, 48, kGreen))}}, {{48, PNG(Canvas(48, 48, kBlue))}}}));
  std::string exe = (dir_ / "app/tool.exe").string(), dll = (dir_ / "app/icons.dll").string();
  // The sign and the space are ignored, so ", -1" also means index 1. Blue is that group; green
  // would mean the index was dropped and the DLL's first icon used.
  for (const char* index : {",1", ", -1"}) {
    auto viaDll = FromDataURL(FileIconDataURLEx(exe, dll + index));
    ASSERT_TRUE(viaDll) << index;
    EXPECT_TRUE(Near(Centre(*viaDll), kBlue)) << index;
  }
  auto first = FromDataURL(FileIconDataURLEx(exe, dll + ",0"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(Near(Centre(*first), kGreen));
  // Index 2 does not exist in the DLL: the program's own icon follows.
  auto fallback = FromDataURL(FileIconDataURLEx(exe, dll + ",2"));
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(Near(Centre(*fallback), kRed));
}

TEST(IconLocation, PathAndIndex) {
  // The text is cut at its last comma, so "/opt/a,b.dll,2" keeps the comma in the file name. A
  // negative index loses its sign, and a suffix that is not a number is removed and counts as
  // index 0. When nothing stands before the comma, as in ",7", the path keeps the whole text while
  // the index is still read.
  struct Case {
    const char* text;
    const char* path;
    uint32_t index;
  } cases[] = {
      {"", "", 0},
      {",", "", 0},
      {"C:/x/app.dll,3", "C:/x/app.dll", 3},
      {" /opt/a b.exe , -101 ", "/opt/a b.exe", 101},
      {"/opt/a,b.dll,2", "/opt/a,b.dll", 2},
      {"/opt/app.ico", "/opt/app.ico", 0},
      {"/opt/app.dll,x", "/opt/app.dll", 0},
      {",7", ",7", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iconPathFromLocation(c.text), c.path) << c.text;
    EXPECT_EQ(iconIndexFromLocation(c.text), c.index) << c.text;
  }
}

TEST(IconRules, WeakIcons) {
  // A white page with a grey frame, as a generic document icon looks.
  RGBAImage page = Canvas(48, 48, kGrey, kWhite, 2, 2, 46, 46);
  // Mostly white but with a tenth of strong colour.
  RGBAImage tagged = Canvas(48, 48, kWhite, kRed, 0, 0, 48, 5);
  // On 48 x 48 = 2304 pixels the larger glyph covers 12 x 12 = 144 (6.25 %) and is strong, the
  // smaller one 8 x 8 = 64 (2.8 %) and is weak, so the limit lies between them. The grey frame of
  // the page covers 368 pixels, about 16 %, and still does not count as content. Bytes that cannot
  // be decoded are weak as well.
  struct Case {
    const char* name;
    std::string png;
    bool weak;
  } cases[] = {
      {"empty", "", true},
      {"not a picture", "garbage", true},
      {"white page", PNG(page), true},
      {"grey only", PNG(Canvas(48, 48, kGrey)), true},
      {"red", PNG(Canvas(48, 48, kRed)), false},
      {"black glyph on 6% of a white page", PNG(Canvas(48, 48, kWhite, {0, 0, 0, 255}, 18, 18, 30, 30)), false},
      {"black glyph on 3% of a white page", PNG(Canvas(48, 48, kWhite, {0, 0, 0, 255}, 20, 20, 28, 28)), true},
      {"white with colour band", PNG(tagged), false},
      {"fifteen visible pixels", PNG(Canvas(48, 48, kClear, kRed, 0, 0, 15, 1)), true},
      {"faint alpha", PNG(Canvas(48, 48, {220, 20, 20, 7})), true},
  };
  for (const auto& c : cases) EXPECT_EQ(isWeakIconPNG(c.png), c.weak) << c.name;
}

TEST(IconRules, SmallDrawingOnLargeCanvasIsCroppedOnlyForLargeSizes) {
  // The drawing fills 64 x 64 of 256 x 256 pixels, a sixteenth of the canvas and thus below the
  // quarter at which cropping stops.
  std::string png = PNG(Canvas(256, 256, kClear, kRed, 96, 96, 160, 160));
  auto cropped = DecodePNG(normalizeIconPNG(png, 256));
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->width, 128u);
  EXPECT_EQ(cropped->height, 128u);
  EXPECT_TRUE(Near(Centre(*cropped), kRed));
  EXPECT_EQ(cropped->at(0, 0)[3], 255);  // the drawing fills the result
  // For a small target size the same bytes come back, not a picture encoded again.
  EXPECT_EQ(normalizeIconPNG(png, 48), png);
  // A quarter of the canvas or more stays as it is.
  std::string quarter = PNG(Canvas(256, 256, kClear, kRed, 0, 0, 128, 128));
  EXPECT_EQ(normalizeIconPNG(quarter, 256), quarter);
  // Practically invisible: fewer solid pixels than one in 400.
  EXPECT_EQ(normalizeIconPNG(PNG(Canvas(256, 256, kClear, kRed, 0, 0, 10, 10)), 48), "");
  // Unreadable bytes pass through unchanged here; it is isWeakIconPNG that turns them down.
  EXPECT_EQ(normalizeIconPNG("not a png", 256), "not a png");
}

TEST(IconRules, SystemishNames) {
  // Upper and lower case names both match. This rule is what keeps runtime libraries such as
  // msvcr100.dll out of the sibling list tested next.
  for (const char* n : {"MSVCP140.dll", "vcruntime140.dll", "api-ms-win-core.dll", "KERNEL32.DLL", "ws2_32.dll"})
    EXPECT_TRUE(isSystemishName(n)) << n;
  for (const char* n : {"app.exe", "appres.dll", "icons.icl"}) EXPECT_FALSE(isSystemishName(n)) << n;
}

TEST_F(IconTest, SiblingSourcesInTheirThreeRanks) {
  // Every file holds just "x", so the choice and the order rest on the names alone.
  for (const char* n : {"tool.exe", "zres.dll", "b.exe", "a.dll", "c.ico", "msvcr100.dll", "notes.txt", "d.icl"})
    Write(dir_ / "app" / n, "x");
  // A folder with a program's name must not be offered as an icon source.
  fs::create_directories(dir_ / "app/sub.exe");
  std::vector<std::string> names;
  for (const auto& p : siblingIconSources((dir_ / "app/tool.exe").string())) names.push_back(fs::path(p).filename());
  // Icon files come first, then the library with "res" in its name, then other programs and
  // libraries. Left out are the program itself, the runtime library, the text file and the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"c.ico", "d.icl", "zres.dll", "b.exe", "a.dll"}));
  EXPECT_TRUE(siblingIconSources((dir_ / "missing/tool.exe").string()).empty());
}

std::string ColouredGIF(int side) {
  // The left half is red, the right half blue above and black below. The middle pixel lies where
  // blue meets black, which is why the scan test accepts either.
  return GIFFile(side, side, [side](int x, int y) { return x < side / 2 ? 1 : (y < side / 2 ? 2 : 3); });
}

TEST_F(IconTest, EmbeddedGIFScanKeepsTheBestColouredFrame) {
  // The good picture sits among decoys: a cut-off "GIF8", an unknown version "GIF87b", a frame of
  // 8 pixels, a white one and a last header with no picture behind it. The scan has to get past
  // each of them.
  std::string tooSmall = ColouredGIF(8);
  std::string white = GIFFile(64, 64, [](int, int) { return 0; });
  std::string good = ColouredGIF(48);
  std::string file = std::string(40, 'z') + "GIF8" + tooSmall + "junk GIF87b" + white + std::string(10, '\0') + good +
                     "GIF89a" + std::string(30, 'y');
  auto best = DecodePNG(scanEmbeddedGIF(file).png);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->width, 48u);
  EXPECT_TRUE(Near(Centre(*best), {20, 20, 220, 255}) || Near(Centre(*best), {0, 0, 0, 255}));
  // Both pictures can be decoded, yet one is too small and the other has no colour, so neither is
  // returned.
  EXPECT_EQ(scanEmbeddedGIF(tooSmall + white).png, "");
  // A 4-GB frame in the header is skipped without taking memory.
  std::string huge = good;
  // Bytes 6 to 9 hold width and height as 16-bit numbers. Set to 0xFF they claim 65535 x 65535
  // pixels, about 4.3 billion.
  huge[6] = huge[7] = huge[8] = huge[9] = char(0xff);
  EXPECT_FALSE(DecodeGIFFirstFrame(huge.substr(0, 20) + std::string(2, '\0')));
}

TEST_F(IconTest, EmbeddedGIFScanCapsItsWorkPerFile) {
  // A run of magic numbers with no trailer anywhere: every one is a candidate.
  std::string run;
  for (int i = 0; i < 100000; ++i) run += "GIF89a";
  auto scan = scanEmbeddedGIF(run);
  EXPECT_EQ(scan.png, "");
  // Exactly the cap, although the run offers 100000 candidates: the scan stops there instead of
  // trying them all.
  EXPECT_EQ(scan.decoded, kMaxEmbeddedGIFDecodes);
  // A picture among fewer candidates than the cap is found; past the cap it is not looked at.
  const std::string good = ColouredGIF(48);
  std::string few;
  // Adds one fewer than the cap, so the real picture is the last candidate the scan may still
  // decode.
  for (size_t i = 0; i + 1 < kMaxEmbeddedGIFDecodes; ++i) few += "GIF89a";
  EXPECT_NE(scanEmbeddedGIF(few + good).png, "");
  EXPECT_EQ(scanEmbeddedGIF(run + good).png, "");
}

TEST_F(IconTest, ProgramWithoutIconsTakesTheGIFOfItsResourceLibrary) {
  // A valid PE file with no icon groups, which sends the search on to its neighbours. The library
  // beside it is no PE at all, so its picture can be found only by scanning the bytes.
  Write(dir_ / "app/tool.exe", PEWithIcons({}));
  Write(dir_ / "app/toolres.dll", std::string(64, 'm') + ColouredGIF(48) + std::string(64, 'm'));
  auto img = FromDataURL(FileIconDataURLEx((dir_ / "app/tool.exe").string(), ""));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 48u);
}

TEST_F(IconTest, ScriptsTakeTheirHostsIconAndNeverASiblings) {
  Write(dir_ / "wine/drive_c/windows/system32/cmd.exe", PEWithIcons({{{48, PNG(Canvas(48, 48, kBlue))}}}));
  Write(dir_ / "app/run.bat", "@echo off\r\n");
  // A strong red icon right beside the script: a red result would mean that siblings were
  // searched.
  Write(dir_ / "app/other.exe", PEWithIcons({{{48, PNG(Canvas(48, 48, kRed))}}}));
  auto img = FromDataURL(FileIconDataURLEx((dir_ / "app/run.bat").string(), ""));
  ASSERT_TRUE(img);
  EXPECT_TRUE(Near(Centre(*img), kBlue));
  // The file does not exist yet at this point. Once written it still finds nothing, because the
  // Wine folder holds no program but cmd.exe, and other.exe must not stand in.
  EXPECT_EQ(FileIconDataURLEx((dir_ / "app/job.vbs").string(), ""), "");
  Write(dir_ / "app/job.vbs", "x");
  EXPECT_EQ(FileIconDataURLEx((dir_ / "app/job.vbs").string(), ""), "");
}

// hicolor with 32, 48 and 256 pixel folders, and a user theme inheriting it that only has 64.
void WriteThemes(const fs::path& share) {
  Write(share / "icons/hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,48x48/apps,256x256/apps,scalable/apps\n\n"
        "[32x32/apps]\nSize=32\nType=Threshold\n\n[48x48/apps]\nSize=48\nType=Threshold\n\n"
        "[256x256/apps]\nSize=256\nType=Threshold\n\n[scalable/apps]\nSize=128\nType=Scalable\nMinSize=8\n"
        "MaxSize=512\n");
  // The 32-pixel icon is blue and the larger ones are red, so the colour alone shows whether too
  // small a size was chosen.
  Write(share / "icons/hicolor/32x32/apps/demo.png", PNG(Canvas(32, 32, kBlue)));
  Write(share / "icons/hicolor/48x48/apps/demo.png", PNG(Canvas(48, 48, kRed)));
  Write(share / "icons/hicolor/256x256/apps/demo.png", PNG(Canvas(256, 256, kRed)));
  Write(share / "icons/hicolor/scalable/apps/demo.svg", "<svg/>");
  Write(share / "icons/Mine/index.theme",
        "[Icon Theme]\nInherits=hicolor\nDirectories=64x64/mimetypes\n[64x64/mimetypes]\nSize=64\nType=Fixed\n");
  Write(share / "icons/Mine/64x64/mimetypes/text-x-generic.png", PNG(Canvas(64, 64, kWhite)));
  Write(share / "icons/Mine/64x64/mimetypes/application-x-shellscript.png", PNG(Canvas(64, 64, kBlue)));
  Write(share / "pixmaps/legacy.png", PNG(Canvas(32, 32, kRed)));
}

TEST_F(IconTest, ThemeLookupPicksTheClosestSize) {
  WriteThemes(dir_ / "share");
  // Makes Mine the current theme. It has no "demo", so the lookups below also show that the search
  // follows Inherits to hicolor.
  Write(dir_ / "home/.config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Mine\n");
  std::string hicolor = (dir_ / "share/icons/hicolor").string();
  EXPECT_EQ(FindThemeIcon("demo", 48), hicolor + "/48x48/apps/demo.png");
  // A file extension in the name is ignored. Size 33 is 1 away from the 32-pixel folder and 15
  // away from the 48-pixel one.
  EXPECT_EQ(FindThemeIcon("demo.png", 33), hicolor + "/32x32/apps/demo.png");
  // The scalable folder covers sizes 8 to 512, but its SVG is not returned. Among the bitmaps 256
  // is the closest, 56 away against 152 for the 48-pixel one.
  EXPECT_EQ(FindThemeIcon("demo", 200), hicolor + "/256x256/apps/demo.png");
  EXPECT_EQ(FindThemeIcon("text-x-generic", 48),
            (dir_ / "share/icons/Mine/64x64/mimetypes/text-x-generic.png").string());
  // No theme has this name; the pixmaps folder is the fallback.
  EXPECT_EQ(FindThemeIcon("legacy", 48), (dir_ / "share/pixmaps/legacy.png").string());
  // A name with a path separator is refused, even where it would lead to an existing icon.
  for (const char* bad : {"", "none", "../hicolor/48x48/apps/demo", "a/demo"})
    EXPECT_EQ(FindThemeIcon(bad, 48), "") << bad;
}

TEST_F(IconTest, DesktopEntriesAndFileTypesUseThemedIcons) {
  WriteThemes(dir_ / "share");
  Write(dir_ / "home/.config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Mine\n");
  // Maps an extension to a MIME type. The slash in the type becomes a dash in the icon name, so
  // *.sh leads to application-x-shellscript in the Mine theme.
  Write(dir_ / "share/mime/globs2", "50:application/x-shellscript:*.sh\n50:text/plain:*.txt\n");
  Write(dir_ / "app/demo.desktop", "[Desktop Entry]\nType=Application\nName=Demo\nIcon=demo\n");
  auto entry = FromDataURL(FileIconDataURLEx((dir_ / "app/demo.desktop").string(), ""));
  ASSERT_TRUE(entry);
  // Red rules out the 32-pixel file, which is blue.
  EXPECT_TRUE(Near(Centre(*entry), kRed));
  // A location may name a themed icon too.
  auto named = FromDataURL(FileIconDataURLEx("", "demo"));
  ASSERT_TRUE(named);
  EXPECT_TRUE(Near(Centre(*named), kRed));

  Write(dir_ / "app/job.sh", "#!/bin/sh\n");
  auto script = FromDataURL(FileIconDataURLEx((dir_ / "app/job.sh").string(), ""));
  ASSERT_TRUE(script);
  EXPECT_TRUE(Near(Centre(*script), kBlue));
  // A plain text file only finds the white page, which is weak; a missing file finds nothing.
  Write(dir_ / "app/readme.txt", "hello");
  EXPECT_EQ(FileIconDataURLEx((dir_ / "app/readme.txt").string(), ""), "");
  EXPECT_EQ(FileIconDataURLEx((dir_ / "app/gone.sh").string(), ""), "");
}

TEST_F(IconTest, IcoFilesBesideTheProgramAreCandidates) {
  // Not a PE file, so it has no icon resources to read and the search depends on the .ico file
  // with the same base name.
  Write(dir_ / "app/tool",
        "\x7f"
        "ELF");
  Write(dir_ / "app/tool.ico", ICOFile({{16, IconDIB(Canvas(16, 16, kBlue))}, {48, IconDIB(Canvas(48, 48, kRed))}}));
  auto img = FromDataURL(FileIconDataURLEx((dir_ / "app/tool").string(), ""));
  ASSERT_TRUE(img);
  // Red is the 48-pixel image; blue would mean that the 16-pixel one had been enlarged.
  EXPECT_TRUE(Near(Centre(*img), kRed));
}

TEST_F(IconTest, ShortcutsOfferTheirIconLocationThenTheirTarget) {
  std::string red = (dir_ / "icons/red.ico").string(), blue = (dir_ / "icons/blue.ico").string();
  Write(red, ICOFile({{48, IconDIB(Canvas(48, 48, kRed))}}));
  Write(blue, ICOFile({{48, IconDIB(Canvas(48, 48, kBlue))}}));
  // The target and the icon location have different colours, which makes their order visible: red
  // means the location was tried before the target.
  Write(dir_ / "links/located.lnk", fixtures::WriteLink(fixtures::LinkSpec().Local(blue).Icon(red + ",0")));
  Write(dir_ / "links/plain.lnk", fixtures::WriteLink(fixtures::LinkSpec().Local(blue)));
  auto located = FromDataURL(FileIconDataURLEx((dir_ / "links/located.lnk").string(), ""));
  auto plain = FromDataURL(FileIconDataURLEx((dir_ / "links/plain.lnk").string(), ""));
  ASSERT_TRUE(located && plain);
  EXPECT_TRUE(Near(Centre(*located), kRed));
  EXPECT_TRUE(Near(Centre(*plain), kBlue));
  auto order = iconCandidatePaths((dir_ / "links/located.lnk").string());
  // An assertion and not an expectation, because the lines below index the list.
  ASSERT_GE(order.size(), 3u);
  // The ",0" is gone from the path. The shortcut file itself comes after both places it points to.
  EXPECT_EQ(order[0], red);
  EXPECT_EQ(order[1], blue);
  EXPECT_EQ(order[2], (dir_ / "links/located.lnk").string());
}

TEST(IconTempCopy, NameKeepsTheExtension) {
  std::string a = iconTempCopyName("/x/图标/app.EXE"), b = iconTempCopyName("/x/noext");
  EXPECT_EQ(fs::path(a).filename().string().rfind("pm_icon_extract", 0), 0u);
  // The extension is kept in lower case, and a file without one gets .bin. Two calls for the same
  // file give different names, so copies do not overwrite each other.
  EXPECT_EQ(fs::path(a).extension(), ".exe");
  EXPECT_EQ(fs::path(b).extension(), ".bin");
  EXPECT_NE(a, iconTempCopyName("/x/图标/app.EXE"));
}

// Every case runs under the address sanitizer; cuts may still leave a readable image, the other
// cases must give none.
TEST(IconReaders, HostileFilesGiveNoIcon) {
  std::string pe = TwoGroupPE();
  std::string ico = ICOFile({{48, IconDIB(Canvas(48, 48, kRed))}});
  struct Case {
    std::string name, bytes;
    // True means that no reader may return an image; false permits one without demanding it.
    bool none = true;
  };
  std::vector<Case> cases;
  // Section data starts at 0x200, so a cut below 0x210 leaves no icon to read. The two longer cuts
  // may still yield one.
  for (size_t cut : {size_t(2), size_t(0x40), size_t(0x100), size_t(0x210), pe.size() - 10})
    cases.push_back({"pe cut at " + std::to_string(cut), pe.substr(0, cut), cut < 0x210});
  std::string far = pe;
  // The field at 0x3c holds the offset of the PE header.
  Set32(far, 0x3c, 0xfffffff0u);
  cases.push_back({"PE header past the end", far});
  std::string loop = pe;
  // The first type entry of the resource root points back at the root.
  Set32(loop, 0x200 + 20, 0x80000000u);
  cases.push_back({"resource directory pointing at itself", loop});
  std::string wild = pe;
  for (size_t at = 0x200 + 16; at < 0x200 + 200; at += 4) Set32(wild, at, 0x7ffffff0u);
  cases.push_back({"offsets past the end", wild});
  std::string bigDIB = ico;
  // The bitmap follows the 6-byte file header and one 16-byte directory entry; its width is 4
  // bytes in.
  Set32(bigDIB, 6 + 16 + 4, 0x7fffffff);  // bitmap width
  cases.push_back({"bitmap 2 billion pixels wide", bigDIB});
  std::string pngHeader = PNG(Canvas(48, 48, kRed));
  // The width follows the 8-byte signature, the chunk length and the chunk name. With all bits
  // set, the byte order Set32 writes makes no difference.
  Set32(pngHeader, 16, 0xffffffffu);  // IHDR width, big-endian
  cases.push_back({"ico with a 4-GB PNG", ICOFile({{0, pngHeader}})});
  std::string count = ico;
  // The count is false but the one real entry is intact, so an image may still be found.
  count[4] = char(0xff), count[5] = char(0xff);
  cases.push_back({"ico claiming 65535 images", count, false});
  for (const auto& c : cases) {
    bool found = false;
    // The call stands before "|| found" so that it runs for all three indexes, even after one has
    // succeeded.
    for (uint32_t i = 0; i < 3; ++i) found = PEIconImage(c.bytes, i, 48) || found;
    // Every file goes through both readers, whatever its format, so each reader also meets the
    // other's input.
    auto img = ICOImage(c.bytes, 48);
    found = found || img;
    if (c.none) {
      EXPECT_FALSE(found) << c.name;
    }
    if (img) {
      // Even where an image is permitted, its width must stay within the limit, whatever the
      // damaged headers claim.
      EXPECT_LE(img->width, kMaxIconSide) << c.name;
    }
  }
  EXPECT_FALSE(DecodePNG(pngHeader));
}

}  // namespace
}  // namespace launcher
