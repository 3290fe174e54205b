/*
 * Checks the steps that turn a stored picture or note into an export file: cleaning its name,
 * choosing a free path, decoding image text and building the note's page. Inputs and expected
 * results mostly sit in tables that a loop walks, printing the input that failed. One test chains
 * decoding, naming, path choice and writing in the order an export needs, since the extension
 * comes from the decoded image and a name counts as taken once its file exists. The last test pins
 * the size, order and unique keys of the built-in command table.
 */
#include "store/vault_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "store/builtin_commands.h"
#include "unit/store/store_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// A run of forbidden or control characters becomes one underscore, and spaces and dots are trimmed
// from both ends. "../../etc/passwd" thus loses its leading dots and gives "_.._etc_passwd". An
// empty result takes the fallback name, but "<>" has already become "_" and keeps it.
TEST(SafeFileName, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c", "a_b_c"},
      {"  report  ", "report"},
      {"", "记事本"},
      {" \t\n", "记事本"},
      {"...", "记事本"},
      {" . name . ", "name"},
      {"a<>:\"/\\|?*b", "a_b"},
      {"x\x01\x1fy", "x_y"},
      {"tab\tinside", "tab_inside"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"<>", "_"},
      {"中文 名字.txt", "中文 名字.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SafeFileName(in), out) << in;

  // Cut after 80 characters, counted as code points.
  std::string longName;
  // Each of these characters is three bytes in UTF-8, so the 80 that remain are 240 bytes; a cut
  // counted in bytes would fail here.
  for (int i = 0; i < 100; ++i) longName += "字";
  std::string want;
  for (int i = 0; i < 80; ++i) want += "字";
  EXPECT_EQ(SafeFileName(longName), want);
  EXPECT_EQ(SafeFileName(std::string(81, 'a')), std::string(80, 'a'));
}

// Export names picked in a scratch folder; no store is opened.
class UniqueExportPath : public testing::StoreTest {
 protected:
  // The stream is a temporary, closed at the end of the statement, so the file exists before the
  // next path is asked for. Binary mode keeps the line-end bytes of a PNG signature unchanged.
  static void touch(const std::string& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// Numbering starts at 2 and goes before the extension. Each touch stands for the write of an
// export and makes that name taken.
TEST_F(UniqueExportPath, NumbersTakenNames) {
  const std::string dir = dir_.string();
  const std::string first = uniqueExportPath(dir, "a_b_c", ".png");
  EXPECT_EQ(first, (dir_ / "a_b_c.png").string());
  touch(first);
  const std::string second = uniqueExportPath(dir, "a_b_c", "png");  // the dot is added
  EXPECT_EQ(second, (dir_ / "a_b_c_2.png").string());
  touch(second);
  EXPECT_EQ(uniqueExportPath(dir, "a_b_c", ".png"), (dir_ / "a_b_c_3.png").string());
  // Other extensions are counted separately.
  EXPECT_EQ(uniqueExportPath(dir, "a_b_c", ".html"), (dir_ / "a_b_c.html").string());
}

TEST_F(UniqueExportPath, ExportingTheSamePictureTwice) {
  // What exporting a picture named a/b:c does: decode, name, pick a free path, write.
  for (const char* want : {"a_b_c.png", "a_b_c_2.png"}) {
    auto image = decodeImageDataURL("data:image/png;base64,iVBORw0KGgo=");
    ASSERT_TRUE(image.has_value()) << image.error().message;
    const std::string path = uniqueExportPath(dir_.string(), SafeFileName("a/b:c"), image->extension);
    EXPECT_EQ(fs::path(path).filename().string(), want);
    touch(path, image->bytes);
  }
  // Reading the second file back shows that decoding and writing kept the eight bytes. They
  // contain no null byte, so comparing with a plain literal covers them all.
  std::ifstream in(dir_ / "a_b_c_2.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "\x89PNG\r\n\x1a\n");
}

TEST(DecodeImageDataURL, Accepted) {
  struct Case {
    // An empty mime is expected where the text has no "data:" header to take it from.
    std::string text, mime, extension, bytes;
  };
  const Case cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", "image/png", ".png", "\x89PNG\r\n\x1a\n"},
      {"  data:image/gif;base64,R0lGODlh \n", "image/gif", ".gif", "GIF89a"},
      {"data:image/webp;base64,UklGRjEyMzRXRUJQ", "image/webp", ".webp", "RIFF1234WEBP"},
      {"data:image/jpeg;base64,/9j/4A==", "image/jpeg", ".jpg", "\xff\xd8\xff\xe0"},
      {"data:image/PNG;base64,iVBORw0KGgo=", "image/PNG", ".png", "\x89PNG\r\n\x1a\n"},
      {"/9j/4A==", "", ".jpg", "\xff\xd8\xff\xe0"},                                       // bare Base64
      {"data:image/png;base64,iVBORw0KGgo", "image/png", ".png", "\x89PNG\r\n\x1a\n"},    // unpadded
      {"data:image/png;base64,iVBORw0KGgo==", "image/png", ".png", "\x89PNG\r\n\x1a\n"},  // extra "="
  };
  for (const auto& c : cases) {
    auto got = decodeImageDataURL(c.text);
    // Stops at the first refused case, because a result that holds an error has no value for the
    // checks below to read.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(got->mime, c.mime) << c.text;
    EXPECT_EQ(got->extension, c.extension) << c.text;
    EXPECT_EQ(got->bytes, c.bytes) << c.text;
  }
}

// Blank text and an empty payload share one message, a header without a comma has its own, and a
// payload that does not decode has a third. A lone "i" fails because one Base64 character carries
// six bits, less than a byte.
TEST(DecodeImageDataURL, Refused) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "没有可保存的图片"},
      {" \r\n\t", "没有可保存的图片"},
      {"data:image/png;base64", "图片数据无效"},
      {"data:image/png;base64,@@@@", "图片解码失败"},
      {"data:image/png;base64,iVBORw0KGgo=x", "图片解码失败"},
      {"data:image/png;base64,i", "图片解码失败"},
      {"not base64 at all!", "图片解码失败"},
      // Nothing behind the comma would make an empty picture file.
      {"data:image/png;base64,", "没有可保存的图片"},
      {"data:image/png;base64,==", "没有可保存的图片"},
  };
  for (const auto& [text, message] : cases) {
    auto got = decodeImageDataURL(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message, message) << text;
  }
}

TEST(BuildNoteExportHTML, EscapesNameKeepsContent) {
  const std::string page = BuildNoteExportHTML("<script>alert('x')</script> & \"q\"", "<p>Hello <b>world</b></p>",
                                               "工作", "see <this>", "2024-05-01 10:20:30");
  // The ampersands of the entities are not escaped a second time.
  const std::string escaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &#34;q&#34;";
  EXPECT_NE(page.find("<title>" + escaped + "</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>" + escaped + "</h1>"), std::string::npos);
  // The content passed in holds no script tag, so a match could come only from a name left
  // unescaped.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<p>Hello <b>world</b></p>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"meta\">分组：工作 · 更新 2024-05-01 10:20:30</div>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"remark\">备注：see &lt;this&gt;</p>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"foot\">由Pellmor Pellmor 导出</div>"), std::string::npos);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"zh-CN\">", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"UTF-8\">"), std::string::npos);
}

TEST(BuildNoteExportHTML, EmptyPartsAndCopyButtons) {
  // Parts made of white space count as empty, and an empty time drops its label from the meta line
  // as well.
  const std::string empty = BuildNoteExportHTML("  ", " \n ", "默认", "  ", "");
  EXPECT_NE(empty.find("<title>记事本</title>"), std::string::npos);
  EXPECT_NE(empty.find("<p>（无内容）</p>"), std::string::npos);
  EXPECT_NE(empty.find("<div class=\"meta\">分组：默认</div>"), std::string::npos);
  EXPECT_EQ(empty.find("class=\"remark\""), std::string::npos);

  // The copy button is recognised whatever the letter case, quote style or line breaks in its tag,
  // but its class must match as a whole word.
  const std::string content =
      "<pre><code>ls -la</code><BUTTON type=\"button\"\n class='btn "
      "NOTE-CODE-COPY'>复制\n<span>!</span></Button></pre>"
      "<button class=\"other\">keep</button>"
      "<button class=\"note-code-copy-like\">keep too</button>";
  const std::string page = BuildNoteExportHTML("n", content, "g", "", "");
  EXPECT_NE(page.find("<pre><code>ls -la</code></pre>"), std::string::npos) << page;
  EXPECT_NE(page.find("<button class=\"other\">keep</button>"), std::string::npos);
  EXPECT_NE(page.find("<button class=\"note-code-copy-like\">keep too</button>"), std::string::npos);
  EXPECT_EQ(page.find("复制"), std::string::npos);
}

TEST(BuiltinCommandSeeds, TableShape) {
  const auto seeds = builtinCommandSeeds();
  ASSERT_EQ(seeds.size(), 32u);
  // Holds views, not copies, so the seeds must outlive it.
  std::set<std::pair<std::string_view, std::string_view>> keys;
  for (const auto& s : seeds) {
    EXPECT_FALSE(s.content.empty()) << s.name;
    EXPECT_TRUE(keys.insert({s.group, s.name}).second) << "duplicate " << s.group << " / " << s.name;
  }
  // The checks by index fix the order of the table; inserting a seed moves the later ones.
  EXPECT_EQ(seeds[0].group, "Linux");
  EXPECT_EQ(seeds[0].content, "uname -a\ncat /etc/os-release");
  EXPECT_EQ(seeds[17].content, "DESCRIBE your_table;\nSHOW CREATE TABLE your_table\\G");
  EXPECT_EQ(seeds[23].group, "网络");
  EXPECT_EQ(seeds[31].name, "资源占用");
}

}  // namespace
}  // namespace store
