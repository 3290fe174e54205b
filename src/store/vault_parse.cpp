#include "store/vault_parse.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/text.h"
#include "platform/text_decode.h"
#include "store/html_scan.h"

namespace store {

namespace {

constexpr std::string_view kDefaultGroup = "默认";
constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

using html_scan::ForwardFinder;
using html_scan::IsSpace;
using html_scan::MatchAt;

std::string_view stripBOM(std::string_view s) {
  if (s.substr(0, kUTF8BOM.size()) == kUTF8BOM) s.remove_prefix(kUTF8BOM.size());
  return s;
}

// Cuts s to at most max bytes without splitting a UTF-8 sequence.
void cutUTF8(std::string& s, size_t max) {
  if (s.size() <= max) return;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
}

// The folder path of the open folders, kept joined so that each link costs only a copy of it.
class GroupPath {
 public:
  void push(std::string_view name) {
    frames_.push_back({joined_.size(), full_});
    if (full_) return;
    std::string trimmed = pellmor::Trim(name);
    if (trimmed.empty()) return;
    if (!joined_.empty()) joined_ += " / ";
    joined_ += trimmed;
    if (joined_.size() > kMaxBookmarkGroupBytes) {
      // Cut inside the part just added: a cut within the separator drops the part, and the
      // path never ends on a blank.
      const size_t before = frames_.back().prevSize;
      const size_t nameStart = before == 0 ? 0 : before + 3;
      cutUTF8(joined_, kMaxBookmarkGroupBytes);
      if (joined_.size() <= nameStart) {
        joined_.resize(before);
      } else {
        while (joined_.size() > nameStart && IsSpace(joined_.back())) joined_.pop_back();
      }
      full_ = true;
    }
  }

  void pop() {
    if (frames_.empty()) return;
    joined_.resize(frames_.back().prevSize);
    full_ = frames_.back().prevFull;
    frames_.pop_back();
  }

  [[nodiscard]] std::string group() const { return joined_.empty() ? std::string(kDefaultGroup) : joined_; }

 private:
  struct Frame {
    size_t prevSize;
    bool prevFull;
  };
  std::string joined_;
  bool full_ = false;
  std::vector<Frame> frames_;
};

// The quoted value of the first usable HREF attribute inside an opening tag's body.
std::optional<std::string_view> findHref(std::string_view text, size_t from, size_t end) {
  for (size_t i = from; i + 5 <= end; ++i) {
    if (!IsSpace(text[i]) || !MatchAt(text, i + 1, "href")) continue;
    size_t j = i + 5;
    while (j < end && IsSpace(text[j])) ++j;
    if (j >= end || text[j] != '=') continue;
    ++j;
    while (j < end && IsSpace(text[j])) ++j;
    if (j >= end || (text[j] != '"' && text[j] != '\'')) continue;
    const char quote = text[j];
    size_t k = j + 1;
    size_t m = k;
    while (m < end && text[m] != '"' && text[m] != '\'') ++m;
    if (m < end && m > k && text[m] == quote) return text.substr(k, m - k);
  }
  return std::nullopt;
}

bool skippedScheme(std::string_view url) {
  std::string lower = pellmor::ToLowerAscii(url.substr(0, 11));
  return pellmor::StartsWith(lower, "javascript:") || pellmor::StartsWith(lower, "place:");
}

}  // namespace

std::string decodeMaybeGBK(std::string_view bytes) {
  if (platform::IsValidUTF8(bytes) && bytes.find(kReplacementChar) == std::string_view::npos) {
    return std::string(bytes);
  }
  if (auto gbk = platform::DecodeGBK(bytes); gbk && !gbk->empty()) return std::move(*gbk);
  if (auto gb = platform::DecodeGB18030(bytes); gb && !gb->empty()) return std::move(*gb);
  return std::string(bytes);
}

std::string htmlUnescape(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities{{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
      {"&nbsp;", " "},
  }};
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    i = amp;
    bool replaced = false;
    for (const auto& [entity, text] : kEntities) {
      if (s.substr(i, entity.size()) == entity) {
        out.append(text);
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

std::string cleanBookmarkText(std::string_view s) {
  const std::string decoded = htmlUnescape(s);
  std::string out;
  out.reserve(decoded.size());
  bool pendingBlank = false;
  bool closingLeft = true;  // false once no '>' follows, so a '<' is plain text from there on
  size_t i = 0;
  while (i < decoded.size()) {
    const char c = decoded[i];
    if (c == '<' && closingLeft) {
      size_t gt = decoded.find('>', i + 1);
      if (gt != std::string::npos) {
        i = gt + 1;
        continue;
      }
      closingLeft = false;
    }
    if (IsSpace(c)) {
      pendingBlank = true;
    } else {
      if (pendingBlank && !out.empty()) out.push_back(' ');
      pendingBlank = false;
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

std::string bookmarkGroupFromStack(const std::vector<std::string>& stack) {
  GroupPath path;
  for (const auto& name : stack) path.push(name);
  return path.group();
}

std::vector<ParsedBookmark> parseBookmarksHTML(std::string_view fileBytes) {
  const std::string html = decodeMaybeGBK(stripBOM(fileBytes));
  const std::string_view text = html;
  const size_t n = text.size();
  constexpr size_t npos = std::string_view::npos;

  std::vector<ParsedBookmark> out;
  GroupPath folders;
  ForwardFinder nextGt(text, ">");
  ForwardFinder nextH3End(text, "</h3>");
  ForwardFinder nextAEnd(text, "</a>");
  // Link openings that start before this position lie inside a tag already known to have no
  // usable HREF.
  size_t noHrefUntil = 0;

  size_t pos = 0;
  while (pos < n) {
    const size_t p = text.find('<', pos);
    if (p == npos) break;
    pos = p + 1;

    if (MatchAt(text, p, "<h3") && p + 3 < n && (text[p + 3] == '>' || text[p + 3] == '/' || IsSpace(text[p + 3]))) {
      const size_t tagEnd = nextGt.Next(p + 3);
      if (tagEnd == npos) break;  // no tag can close any more
      const size_t close = nextH3End.Next(tagEnd + 1);
      if (close == npos) continue;
      folders.push(cleanBookmarkText(text.substr(tagEnd + 1, close - tagEnd - 1)));
      pos = close + 5;
    } else if (MatchAt(text, p, "</dl")) {
      size_t q = p + 4;
      while (q < n && IsSpace(text[q])) ++q;
      if (q < n && text[q] == '>') {
        folders.pop();
        pos = q + 1;
      }
    } else if (MatchAt(text, p, "<a") && p + 2 < n && IsSpace(text[p + 2])) {
      if (p < noHrefUntil) continue;
      const size_t tagEnd = nextGt.Next(p + 2);
      if (tagEnd == npos) break;
      const size_t close = nextAEnd.Next(tagEnd + 1);
      if (close == npos) continue;
      const auto href = findHref(text, p + 2, tagEnd);
      if (!href) {
        noHrefUntil = tagEnd;
        continue;
      }
      pos = close + 4;
      std::string url = pellmor::Trim(htmlUnescape(*href));
      if (url.empty() || skippedScheme(url)) continue;
      std::string title = cleanBookmarkText(text.substr(tagEnd + 1, close - tagEnd - 1));
      if (title.empty()) title = url;
      out.push_back(ParsedBookmark{std::move(title), std::move(url), folders.group()});
    }
  }
  return out;
}

// ---- Password CSV ----

namespace {

// Lenient CSV over a whole text: "," separates fields; a field that starts with a quote is quoted
// and may span lines, "" inside it is one quote, and a quote followed by anything other than a
// separator or a line end is kept literally; CRLF counts as LF; empty lines are skipped. Fields
// are handed out one at a time so that a record of any width needs no per-field storage.
class CSVReader {
 public:
  explicit CSVReader(std::string_view text) : text_(text) {}

  // Calls onField(index, value) for each field of the next record, then returns the number of
  // fields; 0 when the text is used up.
  template <class OnField>
  size_t nextRecord(OnField&& onField) {
    Line line;
    for (;;) {
      if (!readLine(line)) return 0;
      if (!line.body.empty()) break;  // skip empty lines
    }
    size_t index = 0;
    for (;;) {
      if (line.body.empty() || line.body[0] != '"') {
        const size_t comma = line.body.find(',');
        if (comma != std::string_view::npos) {
          onField(index++, line.body.substr(0, comma));
          line.body.remove_prefix(comma + 1);
          continue;
        }
        onField(index++, line.body);
        return index;
      }
      // Quoted field.
      field_.clear();
      line.body.remove_prefix(1);
      for (;;) {
        const size_t quote = line.body.find('"');
        if (quote != std::string_view::npos) {
          field_.append(line.body.substr(0, quote));
          line.body.remove_prefix(quote + 1);
          if (!line.body.empty() && line.body[0] == '"') {
            field_.push_back('"');
            line.body.remove_prefix(1);
          } else if (!line.body.empty() && line.body[0] == ',') {
            line.body.remove_prefix(1);
            break;  // next field of this record
          } else if (line.body.empty()) {
            onField(index++, field_);
            return index;
          } else {
            field_.push_back('"');  // bare quote taken literally
          }
        } else if (!line.body.empty() || line.newline) {
          field_.append(line.body);
          if (line.newline) field_.push_back('\n');
          if (!readLine(line)) line = Line{};
        } else {
          onField(index++, field_);  // the text ends inside the quotes
          return index;
        }
      }
      onField(index++, field_);
    }
  }

 private:
  struct Line {
    std::string_view body;  // without its line end
    bool newline = false;
  };

  bool readLine(Line& line) {
    if (pos_ >= text_.size()) return false;
    const size_t nl = text_.find('\n', pos_);
    std::string_view raw;
    if (nl == std::string_view::npos) {
      raw = text_.substr(pos_);
      pos_ = text_.size();
      line.newline = false;
    } else {
      raw = text_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
      line.newline = true;
    }
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    line.body = raw;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string field_;
};

// The names that password fields are looked up by, in the order tried for each field.
enum Key : size_t {
  kURL,
  kOriginURL,
  kLoginURI,
  kUsername,
  kUserName,
  kUser,
  kLogin,
  kPassword,
  kPass,
  kName,
  kTitle,
  kHostname,
  kKeyCount
};
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {"url",       "originurl", "loginuri", "username",
                                                               "user name", "user",      "login",    "password",
                                                               "pass",      "name",      "title",    "hostname"};
constexpr std::array<Key, 3> kURLKeys = {kURL, kOriginURL, kLoginURI};
constexpr std::array<Key, 4> kUserKeys = {kUsername, kUserName, kUser, kLogin};
constexpr std::array<Key, 2> kPassKeys = {kPassword, kPass};
constexpr std::array<Key, 3> kNameKeys = {kName, kTitle, kHostname};
constexpr size_t kUnmapped = static_cast<size_t>(-1);

using ColumnMap = std::array<size_t, kKeyCount>;

std::string_view trimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The key a header cell names, if any. The longest header text that maps to a key is
// "login_username"; longer cells are passed over without normalising them.
std::optional<Key> headerKey(std::string_view cell) {
  std::string_view t = trimView(cell);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  if (t.empty() || t.size() > 16) return std::nullopt;
  const std::string name = normCSVHeader(t);
  for (size_t k = 0; k < kKeyCount; ++k) {
    if (name == kKeyNames[k]) return static_cast<Key>(k);
  }
  return std::nullopt;
}

// The cells of one data record that some key maps to.
class RecordCells {
 public:
  explicit RecordCells(const ColumnMap& columns) : columns_(columns) {}

  void reset() {
    for (auto& c : cells_) c.clear();
  }
  void add(size_t index, std::string_view value) {
    for (size_t k = 0; k < kKeyCount; ++k) {
      if (columns_[k] == index) cells_[k].assign(value);
    }
  }
  // The trimmed cell of the first key whose column exists in a record of `width` fields.
  template <size_t N>
  std::string pick(const std::array<Key, N>& keys, size_t width) const {
    for (Key k : keys) {
      if (columns_[k] != kUnmapped && columns_[k] < width) return pellmor::Trim(cells_[k]);
    }
    return {};
  }

 private:
  const ColumnMap& columns_;
  std::array<std::string, kKeyCount> cells_;
};

void emitPassword(const RecordCells& cells, size_t width, std::vector<ParsedPassword>& out) {
  ParsedPassword p;
  p.url = cells.pick(kURLKeys, width);
  p.username = cells.pick(kUserKeys, width);
  p.password = cells.pick(kPassKeys, width);
  if (p.url.empty() && p.username.empty() && p.password.empty()) return;
  p.title = cells.pick(kNameKeys, width);
  if (p.title.empty()) p.title = p.url;
  out.push_back(std::move(p));
}

}  // namespace

std::string normCSVHeader(std::string_view cell) {
  std::string_view t = trimView(cell);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  std::string s = pellmor::ToLowerAscii(t);
  if (s == "title" || s == "名称" || s == "网站" || s == "hostname") return "name";
  if (s == "pass" || s == "passwd" || s == "密码") return "password";
  if (s == "地址" || s == "网址" || s == "login_uri" || s == "origin_url") return "url";
  if (s == "用户名" || s == "user name" || s == "user_name" || s == "login_username") return "username";
  return s;
}

std::vector<ParsedPassword> parsePasswordsCSV(std::string_view fileBytes) {
  const std::string decoded = decodeMaybeGBK(fileBytes);
  CSVReader reader(stripBOM(decoded));
  std::vector<ParsedPassword> out;

  // First record: header or data, which is known only at its end.
  ColumnMap headerColumns;
  headerColumns.fill(kUnmapped);
  ColumnMap columns;
  columns.fill(kUnmapped);
  columns[kName] = 0;
  columns[kURL] = 1;
  columns[kUsername] = 2;
  columns[kPassword] = 3;
  RecordCells cells(columns);
  // The first record is a header when its cells are column names, not when they merely contain
  // one: a password "mypassword1" or an address "https://curl.se" is data. It must name an
  // address or password column, and one more column unless it is the only cell.
  size_t namedCells = 0;
  bool namesAddressOrPassword = false;
  const size_t firstWidth = reader.nextRecord([&](size_t index, std::string_view value) {
    if (auto key = headerKey(value)) {
      headerColumns[*key] = index;  // a later column of the same name wins
      ++namedCells;
      if (*key == kURL || *key == kOriginURL || *key == kLoginURI || *key == kPassword || *key == kPass)
        namesAddressOrPassword = true;
    }
    cells.add(index, value);
  });
  if (firstWidth == 0) return out;
  if (namesAddressOrPassword && (namedCells >= 2 || firstWidth == 1)) {
    columns = headerColumns;
  } else {
    emitPassword(cells, firstWidth, out);
  }

  for (;;) {
    cells.reset();
    const size_t width = reader.nextRecord([&](size_t index, std::string_view value) { cells.add(index, value); });
    if (width == 0) break;
    emitPassword(cells, width, out);
  }
  return out;
}

}  // namespace store
