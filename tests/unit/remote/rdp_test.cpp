// Remote-desktop files, direct arguments and window geometry, and the edits of the default
// profile, against hand-written golden files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "remote/rdp.h"
#include "remote/rdp_pin.h"
#include "remote/rdp_profile.h"
#include "unit/remote/golden.h"
#include "unit/store/store_fixture.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using store::testing::ReadFile;
using store::testing::ScratchDir;

using testing::Golden;

// ASCII text as UTF-16LE, with or without the mark.
std::string Utf16(const std::string& ascii, bool mark) {
  // The text must be plain ASCII, golden files included: each character becomes one little-endian
  // unit with a zero high byte, so "h" gives the bytes 68 00. A character above 0x7F would come
  // out as the wrong unit.
  std::string out = mark ? "\xFF\xFE" : "";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const WorkArea kWork{0, 0, 1920, 1040};
const NonClientPad kPad{18, 42, 8};

// A windowed session on the default port. The colon and slash in the name are there for the file
// name: WriteRDPFile turns "db:prod/1" into "db_prod_1.rdp".
RdpOptions WindowRecord() {
  RdpOptions o;
  o.Name = "db:prod/1";
  o.Host = "10.0.0.7";
  o.Username = "administrator";
  o.Port = 3389;
  o.RdpMode = "window";
  o.RdpWidth = 1600;
  o.RdpHeight = 900;
  o.RdpColor = 24;
  o.RdpMic = true;
  o.RdpAudio = 1;
  o.RdpSmartCards = true;
  o.RdpClipboard = true;
  return o;
}

// The counterpart of WindowRecord: fullscreen on another port. Its empty name leads to the file
// name "session.rdp".
RdpOptions FullscreenRecord() {
  RdpOptions o;
  o.Name = "";
  o.Host = "win.example";
  o.Username = "ops";
  o.Port = 3390;
  o.RdpMode = "fullscreen";
  o.RdpWidth = 1280;
  o.RdpAudio = 7;
  o.RdpPrinters = true;
  o.RdpDrives = true;
  return o;
}

TEST(RdpFile, MatchesGoldenFiles) {
  ::unsetenv("DISPLAY");  // the fallback work area, 1920×1080
  ScratchDir dir;
  // The test does not create this subfolder itself; the write has to succeed all the same.
  std::string folder = (dir.path() / "sessions").string();
  auto window = WriteRDPFile(folder, WindowRecord().Name, WindowRecord());
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_EQ(*window, folder + "/db_prod_1.rdp");
  EXPECT_EQ(ReadFile(*window), Golden("window.rdp"));

  auto full = WriteRDPFile(folder, FullscreenRecord().Name, FullscreenRecord());
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, folder + "/session.rdp");
  EXPECT_EQ(ReadFile(*full), Golden("fullscreen.rdp"));
  EXPECT_EQ(ReadFile(*full).find("s3cret"), std::string::npos);
}

// Line breaks inside a value must not start a new setting. Host and user name each carry one here,
// followed by text that would be a valid setting line of its own.
TEST(RdpFile, MultimonAndHostileValues) {
  RdpOptions o = WindowRecord();
  o.RdpMode = "multimon";
  o.Host = "h\nalternate shell:s:cmd.exe";
  o.Username = "u\r\nprompt for credentials:i:1";
  std::string text = buildRDP(o, kWork, kPad);
  EXPECT_NE(text.find("screen mode id:i:2\nuse multimon:i:1\n"), std::string::npos);
  // Outside window mode the position does not come from the work area: it starts at 100,100 and
  // ends at 100 + 1600 and 100 + 900.
  EXPECT_NE(text.find("\nwinposstr:s:0,1,100,100,1700,1000\n"), std::string::npos);
  // The break is dropped and the rest stays glued to the host, so the real "alternate shell" line
  // below remains empty.
  EXPECT_NE(text.find("\nfull address:s:halternate shell:s:cmd.exe\n"), std::string::npos);
  EXPECT_NE(text.find("\nalternate shell:s:\n"), std::string::npos);
  // The leading line break in the search matters, because the same words may still stand inside
  // the user name's line.
  EXPECT_EQ(text.find("\nprompt for credentials:i:1"), std::string::npos);
  // The fixed line count would also catch an extra line that the searches above do not look for.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
}

TEST(RdpFile, WindowPlacementOnTheWorkArea) {
  RdpPlacement p = rdpWindowPlacement(1600, 900, kWork, kPad);
  EXPECT_EQ(p.Width, 1600);
  EXPECT_EQ(p.Height, 900);
  // The left edge is 0 - 2 × 8 = -16, the right edge -16 + 1600 + 18 = 1602 and the bottom 0 + 900
  // + 42 = 942.
  EXPECT_EQ(p.WinPos, "0,1,-16,0,1602,942");
  p = rdpWindowPlacement(2560, 1440, kWork, kPad);
  // Too large a request shrinks to what fits inside the window frame: 1920 - 18 = 1902 by 1040 -
  // 42 = 998.
  EXPECT_EQ(p.Width, 1902);
  EXPECT_EQ(p.Height, 998);
  // Defaults for no size; a work area too small to count keeps the requested size.
  p = rdpWindowPlacement(0, -1, WorkArea{100, 50, 600, 400}, kPad);
  EXPECT_EQ(p.Width, 1600);
  EXPECT_EQ(p.Height, 900);
  // The same arithmetic from an origin of 100,50: 100 - 16 = 84, 84 + 1618 = 1702 and 50 + 942 =
  // 992.
  EXPECT_EQ(p.WinPos, "0,1,84,50,1702,992");
  NonClientPad pad = rdpNonClientPad();
  EXPECT_EQ(pad.Width, 18);
  EXPECT_EQ(pad.Height, 42);
  EXPECT_EQ(pad.Frame, 8);
}

TEST(RdpLaunch, DirectArgumentsAndLaunchMode) {
  RdpOptions o = WindowRecord();
  EXPECT_EQ(mstscDirectArgs("h", 3389, o), (std::vector<std::string>{"/v:h", "/w:1600", "/h:900"}));
  // Port 0 counts as the default 3389, and neither is appended to the host.
  EXPECT_EQ(mstscDirectArgs("h", 0, o), (std::vector<std::string>{"/v:h", "/w:1600", "/h:900"}));
  o.RdpWidth = 2560;
  o.RdpHeight = 0;
  // Unlike the window placement, the direct arguments do not cut 2560 down to a work area. The
  // missing height becomes 900.
  EXPECT_EQ(mstscDirectArgs("h", 3390, o), (std::vector<std::string>{"/v:h:3390", "/w:2560", "/h:900"}));
  o.RdpMode = "fullscreen";
  // A host that begins with a dash stays attached to "/v:" and so cannot be read as an option.
  // Fullscreen passes no size.
  EXPECT_EQ(mstscDirectArgs("-h", 3389, o), (std::vector<std::string>{"/v:-h", "/f"}));
  o.RdpMode = "multimon";
  EXPECT_EQ(mstscDirectArgs("h", 3389, o), (std::vector<std::string>{"/v:h", "/multimon"}));

  for (auto [given, mode] : std::vector<std::pair<const char*, const char*>>{
           {"file", "file"}, {" NEW ", "file"}, {"Rdp", "file"}, {"legacy", "legacy"}, {"", "legacy"}, {"x", "legacy"}})
    EXPECT_EQ(NormalizeLaunchMode(given), mode) << given;
}

TEST(RdpPin, SessionTitles) {
  struct Case {
    const char* title;
    const char* host;
    bool accepted;
  };
  for (const Case& c : {Case{"10.0.0.7 - 远程桌面连接", "10.0.0.7", false}, Case{"远程桌面连接", "", false},
                        Case{"Remote Desktop Connection", "", false}, Case{"正在连接到 10.0.0.7", "10.0.0.7", false},
                        Case{"Connecting to host", "host", false}, Case{"  ", "", false},
                        Case{"10.0.0.7 - 远程桌面", "10.0.0.7", true}, Case{"srv - Remote Desktop", "", true},
                        Case{"srv - Remote Desktop", "other", false}, Case{"FreeRDP: 10.0.0.7", "10.0.0.7", true},
                        Case{"10.0.0.7 连接", "10.0.0.7", false}, Case{"FreeRDP: 10.0.0.7", "", false}})
    EXPECT_EQ(isRDPSessionTitle(c.title, c.host), c.accepted) << c.title << " / " << c.host;
}

TEST(RdpPin, FlushTopLeftArithmetic) {
  // Frame borders of 8 pixels, a window adding 16×39 pixels of frame to its client area.
  WindowRect window{100, 100, 100 + 1616, 100 + 939}, frame{108, 100, 108 + 1600, 100 + 931};
  WindowRect client{0, 0, 1600, 900};
  auto b = placeRDPFlushTopLeft(window, frame, client, kWork, 1600, 900);
  ASSERT_TRUE(b);
  // The visible frame starts 108 - 100 = 8 pixels inside the window, so the window moves 8 to the
  // left to bring the visible edge to 0. The top has no such gap.
  EXPECT_EQ(b->X, -8);
  EXPECT_EQ(b->Y, 0);
  EXPECT_EQ(b->Width, 1616);
  EXPECT_EQ(b->Height, 939);
  // A request larger than the work area: the work width plus both borders, the height plus the top.
  b = placeRDPFlushTopLeft(window, frame, client, kWork, 2560, 1440);
  EXPECT_EQ(b->Width, 1920 + 16);
  EXPECT_EQ(b->Height, 1040);
  // No visible frame known: a side border of 7. A frame known to be the whole window: flush.
  b = placeRDPFlushTopLeft(window, std::nullopt, client, kWork, 0, 0);
  EXPECT_EQ(b->X, -7);
  b = placeRDPFlushTopLeft(window, window, client, kWork, 0, 0);
  EXPECT_EQ(b->X, 0);
  EXPECT_EQ(b->Width, 1616);
  // A client area 99 pixels wide gives no placement at all.
  EXPECT_FALSE(placeRDPFlushTopLeft(window, frame, WindowRect{0, 0, 99, 500}, kWork, 1600, 900));
}

// The options every default-profile case applies: window mode, so the position comes from the
// placement.
RdpOptions ProfileRecord() {
  RdpOptions o = WindowRecord();
  o.RdpMic = false;
  o.RdpAudio = 9;
  o.RdpDrives = true;
  return o;
}

// Runs the whole edit on raw profile bytes and encodes the result, so the comparison with a golden
// file covers the mark and line breaks too.
std::string Edited(const std::string& bytes) {
  return encodeRdpUTF16(defaultRdpWithResources(bytes, ProfileRecord(), rdpWindowPlacement(1600, 900, kWork, kPad)));
}

TEST(DefaultProfile, EditsMatchGoldenFiles) {
  std::string random;
  // Repeatable bytes from 0x80 to 0xF7 (0x80, 0xA5, 0xCA and so on), never ASCII, so no setting
  // can be read from them. The result must equal that of a missing file.
  for (int i = 0; i < 300; ++i) random += static_cast<char>(0x80 + (i * 37) % 120);
  struct Case {
    const char* name;
    // A std::string, since the UTF-16 inputs contain zero bytes that would end a C string.
    std::string input;
    const char* golden;
  };
  for (const Case& c : {
           Case{
               "UTF-16 without mark",
               Utf16(
                   "screen mode id:i:2\r\nfull address:s:old-host\r\nredirectprinters:i:1\r\ndrivestoredirect:s:C:\r\n",
                   false),
               "default_utf16_nomark.txt"},
           Case{"random bytes", random, "default_random.txt"},
           Case{"missing file", "", "default_random.txt"},
           Case{"other letter case",
                "RedirectClipboard:i:0\r\n  AudioMode:i:2  \r\nusername:s:bob\r\nredirectclipboard:i:0\r\n",
                "default_other_case.txt"},
           Case{"no final line break", "full address:s:h1\r\nusername:s:bob\r\n\r\nsmart sizing:i:1",
                "default_no_final_break.txt"},
           Case{"UTF-16 with mark", Utf16("full address:s:h1\r\nusername:s:bob\r\n\r\nsmart sizing:i:1", true),
                "default_no_final_break.txt"},
       })
    EXPECT_EQ(Edited(c.input), Utf16(Golden(c.golden), true)) << c.name;
}

TEST(DefaultProfile, TextRules) {
  // Big-endian with its mark, and a surrogate pair; an unpaired surrogate and an odd byte.
  EXPECT_EQ(decodeRdpBytes(std::string("\xFE\xFF\x00h\xD8\x3D\xDE\x00", 8)), "h\xF0\x9F\x98\x80");
  // The lone surrogate becomes U+FFFD, "h" survives and the odd last byte is dropped. The explicit
  // length keeps the zero bytes in the literal.
  EXPECT_EQ(decodeUTF16LE(std::string("\x00\xD8h\x00z", 5)), "\xEF\xBF\xBDh");
  EXPECT_FALSE(rdpTextSane("short:i:1"));
  EXPECT_FALSE(rdpTextSane("no settings in this text at all"));
  EXPECT_FALSE(rdpTextSane(std::string("full address:s:h\0ost", 21)));
  EXPECT_FALSE(rdpTextSane("full address:s:\xFF\xFE host"));
  EXPECT_TRUE(rdpTextSane("full address:s:主机"));
  // CRLF, a lone CR and a lone LF each end a line, and the zero byte disappears.
  EXPECT_EQ(splitRdpLines(std::string("a\r\nb\rc\n\0d", 9)), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitRdpLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(upsertRdpLine("", "k:i:", "1"), "k:i:1");
  // Only the first match, found regardless of case, is replaced, and it takes the spelling of the
  // given key. The later duplicate stays.
  EXPECT_EQ(upsertRdpLine("a:i:1\nK:i:0\nk:i:5", "k:i:", "1"), "a:i:1\r\nk:i:1\r\nk:i:5");
  // Trailing blanks and empty lines go, and each remaining line ends in CRLF, the last one
  // included.
  EXPECT_EQ(normalizeRdpNewlines("a \t\r\n\r\n  \nb"), "a\r\nb\r\n");
  EXPECT_EQ(normalizeRdpNewlines("\n\n"), "");
  std::string minimal = minimalDefaultRdp();
  EXPECT_EQ(std::count(minimal.begin(), minimal.end(), '\n'), 29);
  EXPECT_TRUE(minimal.ends_with("dynamic resolution:i:1\r\n"));
}

TEST(DefaultProfile, ReadOnlyProfileIsRewrittenInItsFolder) {
  ScratchDir dir;
  std::string path = (dir.path() / "Documents" / "Default.rdp").string();
  applyDefaultRdpResources(path, FullscreenRecord());
  std::string first = ReadFile(path);
  ASSERT_TRUE(first.starts_with("\xFF\xFE"));
  // The record asks for a width of 1280, but in fullscreen mode the stored position remains 1600
  // by 900.
  EXPECT_NE(decodeRdpBytes(first).find("winposstr:s:0,1,0,0,1600,900\r\n"), std::string::npos);

  // Takes the write permission from the file but not from its folder; the second call must still
  // change the content and leave the file writable by its owner.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RdpOptions o = FullscreenRecord();
  o.RdpClipboard = true;
  applyDefaultRdpResources(path, o);
  EXPECT_NE(decodeRdpBytes(ReadFile(path)).find("redirectclipboard:i:1\r\n"), std::string::npos);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
  applyDefaultRdpResources("", o);  // no path: nothing happens, nothing fails
}

TEST(DefaultProfile, DocumentsFolder) {
  ScratchDir dir;
  // The old value is copied into a string before setenv, which may invalidate the pointer that
  // getenv returned.
  std::string home = dir.path().string(), oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  // The configuration folder does not exist yet, so the path falls back to "Documents" under the
  // home folder.
  EXPECT_EQ(defaultRdpPath(), home + "/Documents/Default.rdp");
  fs::create_directories(dir.path() / "cfg");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next lookup reads it.
  std::ofstream(dir.path() / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       << "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
  EXPECT_EQ(defaultRdpPath(), home + "/文档/Default.rdp");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace remote
