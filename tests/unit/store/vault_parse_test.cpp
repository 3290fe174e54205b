#include "store/vault_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace store {
namespace {

// ---- Text decoding ----

TEST(DecodeMaybeGBK, ChoosesTheReadingThatFits) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"valid UTF-8 stays", "网址,user", "网址,user"},
      {"empty stays", "", ""},
      {"GBK is decoded", "\xCD\xF8\xD6\xB7", "网址"},
      {"GB18030-only bytes fall through to GB18030", "a\x94\x39\xFC\x36", "a\xF0\x9F\x98\x80"},
      {"undecodable bytes stay as they are", "a\xFF\xFF", "a\xFF\xFF"},
      // Text holding U+FFFD was likely mangled before; a GBK reading is tried (here it fails).
      {"U+FFFD is not taken as clean UTF-8", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeMaybeGBK(c.in), c.out) << c.what;
}

// ---- Bookmark files ----

TEST(BookmarkText, UnescapeAndClean) {
  EXPECT_EQ(htmlUnescape("a &amp;lt; b &lt;&gt;&quot;&#39;&apos;&nbsp;&copy; &"), "a &lt; b <>\"'' &copy; &");
  EXPECT_EQ(cleanBookmarkText("  <b>Hello</b>\n\t  <i>there</i> &amp;&nbsp;you  "), "Hello there & you");
  // Entities are decoded before tags are removed, so an escaped tag goes too.
  EXPECT_EQ(cleanBookmarkText("x &lt;b&gt;y"), "x y");
  // Everything from a "<" to the next ">" goes; a "<" that no ">" follows is text.
  EXPECT_EQ(cleanBookmarkText("1 < 2 <br> and 3 < 4"), "1 and 3 < 4");
}

TEST(BookmarkText, GroupFromStack) {
  EXPECT_EQ(bookmarkGroupFromStack({}), "默认");
  EXPECT_EQ(bookmarkGroupFromStack({"", "  "}), "默认");
  EXPECT_EQ(bookmarkGroupFromStack({"B", "A"}), "B / A");
  EXPECT_EQ(bookmarkGroupFromStack({" 书签栏 ", "", "工作"}), "书签栏 / 工作");

  // Absurdly deep paths are cut at a character boundary and never end on a separator.
  std::vector<std::string> deep(400, "文件夹");
  const std::string group = bookmarkGroupFromStack(deep);
  EXPECT_LE(group.size(), kMaxBookmarkGroupBytes);
  EXPECT_TRUE(group.rfind("文件夹 / 文件夹", 0) == 0);
  EXPECT_NE(group.back(), '/');
  EXPECT_NE(group.back(), ' ');
  EXPECT_EQ(decodeMaybeGBK(group), group);  // still valid UTF-8
}

constexpr char kNetscapeBookmarks[] = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
</DL>
<DL><p>
    <DT><A HREF="https://top.example/" ADD_DATE="1">Top level</A>
    <DT><H3 ADD_DATE="2" PERSONAL_TOOLBAR_FOLDER="true">B</H3>
    <DL><p>
        <DT><h3>A</h3>
        <DL><p>
            <DT><A HREF="https://inner.example/?a=1&amp;b=2" ICON="data:image/png;base64,AAAA">Inner
              &amp; <b>bold</b></A>
            <DT><a class="x" href='https://single.example/'></a>
            <DT><A HREF="javascript:alert(1)">script</A>
            <DT><A HREF="PLACE:folder=1">places</A>
            <DT><A HREF="">empty</A>
            <DT><A NAME="anchor">no href</A>
        </DL  >
        <DT><A HREF=" https://b.example/ ">In B</A>
        <DT><H3></H3>
        <DL><p>
            <DT><A HREF="https://unnamed.example/">Under an unnamed folder</A>
        </DL><p>
    </DL><p>
    <DT><A HREF="https://after.example/">After</A>
</DL><p>
)html";

TEST(ParseBookmarksHTML, FoldersLinksAndSkips) {
  const auto got = parseBookmarksHTML(kNetscapeBookmarks);
  struct Want {
    std::string title, url, group;
  };
  const std::vector<Want> want = {
      {"Top level", "https://top.example/", "默认"},
      {"Inner & bold", "https://inner.example/?a=1&b=2", "B / A"},
      {"https://single.example/", "https://single.example/", "B / A"},
      {"In B", "https://b.example/", "B"},
      {"Under an unnamed folder", "https://unnamed.example/", "B"},
      {"After", "https://after.example/", "默认"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].title, want[i].title) << i;
    EXPECT_EQ(got[i].url, want[i].url) << i;
    EXPECT_EQ(got[i].group, want[i].group) << i;
  }
}

TEST(ParseBookmarksHTML, ByteOrderMarkAndGBK) {
  // "<H3>收藏</H3><DL><A HREF="https://x.cn/">中文</A></DL>" in GBK, after a UTF-8 byte-order mark.
  const std::string file =
      "\xEF\xBB\xBF<H3>\xCA\xD5\xB2\xD8</H3><DL><A HREF=\"https://x.cn/\">\xD6\xD0\xCE\xC4</A></DL>";
  const auto got = parseBookmarksHTML(file);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "中文");
  EXPECT_EQ(got[0].group, "收藏");
}

TEST(ParseBookmarksHTML, NoLinksGivesEmptyList) {
  EXPECT_TRUE(parseBookmarksHTML("").empty());
  EXPECT_TRUE(parseBookmarksHTML("<html><body><h3>Only a folder</h3></body></html>").empty());
  // An opening link without its closing tag is no link.
  EXPECT_TRUE(parseBookmarksHTML("<a href=\"https://x/\">never closed").empty());
}

TEST(ParseBookmarksHTML, OverlongFolderPathIsCutAndUnwound) {
  const std::string longName(kMaxBookmarkGroupBytes + 100, 'x');
  const std::string file = "<h3>a /</h3><dl><h3>" + longName + "</h3><dl><a href=\"u1\">1</a></dl>" +
                           "<a href=\"u2\">2</a></dl><a href=\"u3\">3</a>";
  const auto got = parseBookmarksHTML(file);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].group.size(), kMaxBookmarkGroupBytes);
  EXPECT_EQ(got[0].group.rfind("a / / xxx", 0), 0u);
  EXPECT_EQ(got[1].group, "a /");
  EXPECT_EQ(got[2].group, "默认");
}

TEST(ParseBookmarksHTML, LargeGeneratedFile) {
  // About 30 MB: 2000 folders of 150 links each, every folder nested one level below a parent.
  std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  const std::string icon(40, 'Q');
  size_t links = 0;
  for (int f = 0; f < 2000; ++f) {
    file += "<DT><H3>Parent " + std::to_string(f) + "</H3>\n<DL><p>\n<DT><H3>Child</H3>\n<DL><p>\n";
    for (int l = 0; l < 150; ++l) {
      file += "<DT><A HREF=\"https://site" + std::to_string(f) + ".example/page/" + std::to_string(l) +
              "\" ADD_DATE=\"1700000000\" ICON=\"data:image/png;base64," + icon + "\">Page " + std::to_string(l) +
              "</A>\n";
      ++links;
    }
    file += "</DL><p>\n</DL><p>\n";
  }
  file += "</DL><p>\n";
  ASSERT_GT(file.size(), 25u * 1024 * 1024);

  const auto got = parseBookmarksHTML(file);
  ASSERT_EQ(got.size(), links);
  EXPECT_EQ(got.front().group, "Parent 0 / Child");
  EXPECT_EQ(got.back().group, "Parent 1999 / Child");
  EXPECT_EQ(got.back().title, "Page 149");
}

TEST(ParseBookmarksHTML, HostileShapesStayLinear) {
  // Each of these would take quadratic time with a naive "search for the closing tag from every
  // opening" reader; here each must simply finish with the right answer.
  const size_t reps = 400000;
  std::string openLinks;
  for (size_t i = 0; i < reps; ++i) openLinks += "<a href=\"u\">";
  EXPECT_TRUE(parseBookmarksHTML(openLinks).empty());

  std::string openHeadings;
  for (size_t i = 0; i < reps; ++i) openHeadings += "<h3 x>";
  EXPECT_TRUE(parseBookmarksHTML(openHeadings).empty());

  std::string oneLongTag = "<a";
  for (size_t i = 0; i < reps; ++i) oneLongTag += " <a hre";
  oneLongTag += "></a>";
  EXPECT_TRUE(parseBookmarksHTML(oneLongTag).empty());

  std::string lessThans(4 * reps, '<');
  EXPECT_TRUE(parseBookmarksHTML(lessThans).empty());

  // Very deep folders followed by many links: each link's group stays short.
  const size_t depth = 100000;
  std::string deep;
  for (size_t i = 0; i < depth; ++i) deep += "<h3>folder</h3>";
  for (size_t i = 0; i < depth; ++i) deep += "<a href=\"https://x/\">x</a>";
  const auto got = parseBookmarksHTML(deep);
  ASSERT_EQ(got.size(), depth);
  EXPECT_LE(got.back().group.size(), kMaxBookmarkGroupBytes);
}

// ---- Password CSV ----

TEST(NormCSVHeader, MapsSynonyms) {
  const std::pair<const char*, const char*> cases[] = {
      {"Title", "name"},         {" 名称 ", "name"},        {"网站", "name"},
      {"HostName", "name"},      {"pass", "password"},      {"Passwd", "password"},
      {"\"密码\"", "password"},  {"地址", "url"},           {"网址", "url"},
      {"'login_uri'", "url"},    {"origin_url", "url"},     {"用户名", "username"},
      {"User Name", "username"}, {"user_name", "username"}, {"login_username", "username"},
      {"Note", "note"},          {"  \"URL\"  ", "url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normCSVHeader(in), out) << in;
}

void expectPassword(const ParsedPassword& p, const std::string& title, const std::string& url, const std::string& user,
                    const std::string& pass) {
  EXPECT_EQ(p.title, title);
  EXPECT_EQ(p.url, url);
  EXPECT_EQ(p.username, user);
  EXPECT_EQ(p.password, pass);
}

TEST(ParsePasswordsCSV, BrowserExportWithHeader) {
  const std::string csv =
      "\xEF\xBB\xBFname,url,username,password,note\r\n"
      "Example,https://example.com/login,alice,s3cret,\r\n"
      "\r\n"
      ",https://no-name.example/,bob,\"pa,ss\"\"word\",\"multi\r\nline note\"\r\n"
      "Only name,,,,\r\n"
      "No url, , carol , ,x\r\n"
      "Bare\"quote,https://q.example/,dave,x\"y\r\n";
  const auto got = parsePasswordsCSV(csv);
  ASSERT_EQ(got.size(), 4u);
  expectPassword(got[0], "Example", "https://example.com/login", "alice", "s3cret");
  expectPassword(got[1], "https://no-name.example/", "https://no-name.example/", "bob", "pa,ss\"word");
  expectPassword(got[2], "No url", "", "carol", "");
  expectPassword(got[3], "Bare\"quote", "https://q.example/", "dave", "x\"y");
}

TEST(ParsePasswordsCSV, HeaderlessRecordMapsByPosition) {
  const auto got = parsePasswordsCSV("a,b,c,d\n");
  ASSERT_EQ(got.size(), 1u);
  expectPassword(got[0], "a", "b", "c", "d");

  // Shorter records leave the missing fields empty; wider ones ignore the rest.
  const auto more = parsePasswordsCSV("n1,u1\nn2,u2,user2,pw2,extra,more");
  ASSERT_EQ(more.size(), 2u);
  expectPassword(more[0], "n1", "u1", "", "");
  expectPassword(more[1], "n2", "u2", "user2", "pw2");
}

TEST(ParsePasswordsCSV, DataThatContainsColumnNamesIsNoHeader) {
  // Cells that only contain "url", "password" or "密码" are data; a row of column names is a header.
  struct Case {
    std::string csv;
    size_t rows;
  };
  const Case cases[] = {
      {"mail,https://curl.se,bob,x\nb,https://b,c,d\n", 2},
      {"mail,https://m,bob,mypassword1\n", 1},
      {"QQ,https://qq.com,张三,我的密码123\n", 1},
      {"site,https://a,admin,password\n", 1},
      {"name,url,username,password\nn,https://a,u,p\n", 1},
      {"网址,用户名,密码\nhttps://a,u,p\n", 1},
      {"password\np\n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePasswordsCSV(c.csv).size(), c.rows) << c.csv;
}

TEST(ParsePasswordsCSV, GBKFileWithChineseHeader) {
  // "网址,用户名,密码\r\nhttps://例子.cn,张三,密码123\r\n" saved as GBK.
  const std::string gbk =
      "\xCD\xF8\xD6\xB7,\xD3\xC3\xBB\xA7\xC3\xFB,\xC3\xDC\xC2\xEB\r\n"
      "https://\xC0\xFD\xD7\xD3.cn,\xD5\xC5\xC8\xFD,\xC3\xDC\xC2\xEB"
      "123\r\n";
  const auto got = parsePasswordsCSV(gbk);
  ASSERT_EQ(got.size(), 1u);
  expectPassword(got[0], "https://例子.cn", "https://例子.cn", "张三", "密码123");
}

TEST(ParsePasswordsCSV, KeyOrderShortRecordsAndRepeatedColumns) {
  // "url" is preferred over "loginuri"; a record too short for the url column falls back to the
  // next key whose column it has. "pass" is read as "password", so the later of the two columns
  // wins, even for a record too short to have it.
  const std::string csv =
      "loginUri,login,pass,hostname,url,password\n"
      "https://fallback/,u1,old,Host,https://preferred/,new\n"
      "https://fallback/,u2,old,Host\n";
  const auto got = parsePasswordsCSV(csv);
  ASSERT_EQ(got.size(), 2u);
  expectPassword(got[0], "Host", "https://preferred/", "u1", "new");
  expectPassword(got[1], "Host", "https://fallback/", "u2", "");
}

TEST(ParsePasswordsCSV, QuotingEdges) {
  // A quote in the middle of a quoted field is kept and the field runs on (across the line end)
  // to a quote before a separator; text that ends inside quotes ends the field there.
  const auto got = parsePasswordsCSV("url,password\n\"a\"b,c\n\"https://x/\",\"unterminated\r\npw");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, "a\"b,c\n\"https://x/");
  EXPECT_EQ(got[0].password, "unterminated\npw");
}

TEST(ParsePasswordsCSV, EmptyAndBlankInputs) {
  EXPECT_TRUE(parsePasswordsCSV("").empty());
  EXPECT_TRUE(parsePasswordsCSV("\xEF\xBB\xBF").empty());
  EXPECT_TRUE(parsePasswordsCSV("\r\n\r\n\n").empty());
  EXPECT_TRUE(parsePasswordsCSV("name,url,username,password\n").empty());
  EXPECT_TRUE(parsePasswordsCSV("name,url,username,password\nonly-name,,,\n").empty());
}

TEST(ParsePasswordsCSV, TenThousandColumns) {
  const size_t columns = 10000;
  std::string header, row;
  for (size_t i = 0; i < columns; ++i) {
    if (i) {
      header += ',';
      row += ',';
    }
    if (i == 5000) {
      header += "url";
      row += "https://wide.example/";
    } else if (i == 9999) {
      header += "password";
      row += "deep";
    } else {
      header += "c" + std::to_string(i);
      row += "v" + std::to_string(i);
    }
  }
  std::string csv = header + "\n";
  for (int r = 0; r < 200; ++r) csv += row + "\n";
  const auto got = parsePasswordsCSV(csv);
  ASSERT_EQ(got.size(), 200u);
  expectPassword(got.back(), "https://wide.example/", "https://wide.example/", "", "deep");

  // One record of millions of empty fields needs no memory per field.
  std::string commas(8 * 1024 * 1024, ',');
  EXPECT_TRUE(parsePasswordsCSV("url,password\n" + commas + "\n").empty());
}

}  // namespace
}  // namespace store
