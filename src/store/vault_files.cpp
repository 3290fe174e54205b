#include "store/vault_files.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>

#include "common/text.h"
#include "platform/files.h"
#include "store/crypto.h"
#include "store/html_scan.h"

namespace store {

namespace {

using html_scan::ForwardFinder;
using html_scan::IsSpace;
using html_scan::MatchAt;

constexpr std::string_view kNoteFallbackName = "记事本";
constexpr size_t kMaxFileNameChars = 80;

bool unsafeFileNameChar(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
         c == '*';
}

// Standard Base64 without "=" padding, read by padding it out first.
std::optional<std::string> decodeUnpaddedBase64(std::string_view text) {
  if (text.find('=') != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  std::string padded(text);
  padded.append((4 - padded.size() % 4) % 4, '=');
  auto bytes = Base64Decode(padded);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string escapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The value of the first class attribute in an opening tag's body [from, end).
std::optional<std::string_view> classAttribute(std::string_view text, size_t from, size_t end) {
  for (size_t i = from; i + 6 <= end; ++i) {
    if (!IsSpace(text[i]) || !MatchAt(text, i + 1, "class")) continue;
    size_t j = i + 6;
    while (j < end && IsSpace(text[j])) ++j;
    if (j >= end || text[j] != '=') continue;
    ++j;
    while (j < end && IsSpace(text[j])) ++j;
    if (j >= end) return std::string_view{};
    if (text[j] == '"' || text[j] == '\'') {
      const size_t close = text.find(text[j], j + 1);
      if (close == std::string_view::npos || close >= end) return std::nullopt;
      return text.substr(j + 1, close - j - 1);
    }
    size_t k = j;
    while (k < end && !IsSpace(text[k]) && text[k] != '/') ++k;
    return text.substr(j, k - j);
  }
  return std::nullopt;
}

bool hasClass(std::string_view classList, std::string_view lowerName) {
  size_t i = 0;
  while (i < classList.size()) {
    while (i < classList.size() && IsSpace(classList[i])) ++i;
    size_t j = i;
    while (j < classList.size() && !IsSpace(classList[j])) ++j;
    if (j - i == lowerName.size() && MatchAt(classList, i, lowerName)) return true;
    i = j;
  }
  return false;
}

// Drops the copy buttons the note editor puts on code blocks, each with its content.
std::string removeCodeCopyButtons(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  ForwardFinder nextGt(html, ">");
  ForwardFinder nextClose(html, "</button>");
  size_t copied = 0;  // html before this position is in out or removed
  size_t pos = 0;
  size_t skipUntil = 0;  // openings before this lie inside a tag already looked at
  while (pos < html.size()) {
    const size_t p = html.find('<', pos);
    if (p == std::string_view::npos) break;
    pos = p + 1;
    if (p < skipUntil || !MatchAt(html, p, "<button") || p + 7 >= html.size()) continue;
    const char after = html[p + 7];
    if (after != '>' && after != '/' && !IsSpace(after)) continue;
    const size_t tagEnd = nextGt.Next(p + 7);
    if (tagEnd == std::string_view::npos) break;
    const auto cls = classAttribute(html, p + 7, tagEnd);
    if (!cls || !hasClass(*cls, "note-code-copy")) {
      skipUntil = tagEnd;
      continue;
    }
    const size_t close = nextClose.Next(tagEnd + 1);
    if (close == std::string_view::npos) break;
    out.append(html.substr(copied, p - copied));
    copied = close + 9;
    pos = copied;
  }
  out.append(html.substr(copied));
  return out;
}

constexpr std::string_view kNotePageStyle = R"(body {
  margin: 0;
  padding: 32px 16px;
  background: #f4f5f7;
  color: #1f2328;
  font-family: -apple-system, "Segoe UI", "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
  line-height: 1.7;
}
.page { max-width: 820px; margin: 0 auto; }
h1 { font-size: 26px; margin: 0 0 6px; word-break: break-word; }
.meta { color: #8a8f98; font-size: 13px; margin-bottom: 18px; }
.content {
  background: #fff;
  border: 1px solid #e3e5e8;
  border-radius: 10px;
  padding: 24px 28px;
  word-break: break-word;
}
.content img { max-width: 100%; height: auto; }
.content pre {
  background: #1e222a;
  color: #e6e6e6;
  padding: 12px 14px;
  border-radius: 8px;
  white-space: pre-wrap;
  word-break: break-all;
  overflow-x: auto;
}
.content pre code { background: none; color: inherit; padding: 0; }
.content code {
  background: #f0f1f3;
  color: #c7254e;
  padding: 1px 5px;
  border-radius: 4px;
  font-family: Consolas, "JetBrains Mono", "DejaVu Sans Mono", monospace;
  font-size: 0.92em;
}
.content a { color: #2f6feb; }
.content blockquote {
  margin: 8px 0;
  padding: 4px 14px;
  border-left: 4px solid #d0d4da;
  color: #6a707a;
}
.remark { color: #6a707a; font-size: 13px; margin: 16px 0 0; }
.foot { color: #a0a5ad; font-size: 12px; margin-top: 24px; text-align: center; }
)";

}  // namespace

std::string SafeFileName(std::string_view name) {
  const std::string trimmed = pellmor::Trim(name);
  if (trimmed.empty()) return std::string(kNoteFallbackName);

  std::string replaced;
  replaced.reserve(trimmed.size());
  bool inRun = false;
  for (char c : trimmed) {
    if (unsafeFileNameChar(static_cast<unsigned char>(c))) {
      if (!inRun) replaced.push_back('_');
      inRun = true;
    } else {
      replaced.push_back(c);
      inRun = false;
    }
  }

  size_t b = 0, e = replaced.size();
  while (b < e && (replaced[b] == ' ' || replaced[b] == '.')) ++b;
  while (e > b && (replaced[e - 1] == ' ' || replaced[e - 1] == '.')) --e;
  std::string out = replaced.substr(b, e - b);
  if (out.empty()) return std::string(kNoteFallbackName);

  // Cut after the 80th character (a byte that does not continue a UTF-8 sequence starts one).
  size_t chars = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (++chars > kMaxFileNameChars) {
      out.resize(i);
      break;
    }
  }
  return out;
}

std::string uniqueExportPath(const std::string& dir, std::string_view base, std::string_view ext) {
  std::string extension(ext);
  if (!extension.empty() && extension[0] != '.') extension.insert(0, ".");
  // Room for the longest number ("_" and 20 digits), the extension and the temporary name of
  // the write, so that every name tried fits the file system in bytes, not only in characters.
  const size_t tail = 21 + extension.size() + platform::kAtomicWriteExtraBytes;
  const std::string name = pellmor::CutUtf8(base, platform::kMaxNameBytes > tail ? platform::kMaxNameBytes - tail : 0);
  std::string path = platform::JoinPath(dir, fmt::format("{}{}", name, extension));
  if (!platform::FileExists(path)) return path;
  for (int n = 2; n <= 9999; ++n) {
    path = platform::JoinPath(dir, fmt::format("{}_{}{}", name, n, extension));
    if (!platform::FileExists(path)) return path;
  }
  return platform::JoinPath(dir, fmt::format("{}_{}{}", name, static_cast<long long>(std::time(nullptr)), extension));
}

pellmor::Expected<DecodedImage> decodeImageDataURL(std::string_view input) {
  const std::string text = pellmor::Trim(input);
  if (text.empty()) return pellmor::Fail("没有可保存的图片");

  DecodedImage image;
  image.extension = ".jpg";
  std::string_view payload = text;
  if (pellmor::StartsWith(text, "data:")) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return pellmor::Fail("图片数据无效");
    std::string_view header = std::string_view(text).substr(5, comma - 5);
    header = header.substr(0, header.find(';'));
    image.mime = std::string(header);
    const std::string lower = pellmor::ToLowerAscii(header);
    if (lower.find("png") != std::string::npos) {
      image.extension = ".png";
    } else if (lower.find("gif") != std::string::npos) {
      image.extension = ".gif";
    } else if (lower.find("webp") != std::string::npos) {
      image.extension = ".webp";
    }
    payload = std::string_view(text).substr(comma + 1);
  }

  std::optional<std::string> bytes;
  if (auto padded = Base64Decode(payload)) {
    bytes = std::move(*padded);
  } else {
    std::string_view unpadded = payload;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
    bytes = decodeUnpaddedBase64(unpadded);
  }
  if (!bytes) return pellmor::Fail("图片解码失败");
  // An empty payload would be written as an empty, unreadable picture file.
  if (bytes->empty()) return pellmor::Fail("没有可保存的图片");
  image.bytes = std::move(*bytes);
  return image;
}

std::string BuildNoteExportHTML(std::string_view name, std::string_view content, std::string_view group,
                                std::string_view remark, std::string_view updatedAt) {
  std::string title = pellmor::Trim(name);
  if (title.empty()) title = std::string(kNoteFallbackName);
  const std::string escapedTitle = escapeHTML(title);

  std::string meta = "分组：" + escapeHTML(group);
  if (!updatedAt.empty()) meta += " · 更新 " + escapeHTML(updatedAt);

  std::string body = pellmor::Trim(removeCodeCopyButtons(content));
  if (body.empty()) body = "<p>（无内容）</p>";

  std::string remarkLine;
  const std::string trimmedRemark = pellmor::Trim(remark);
  if (!trimmedRemark.empty()) remarkLine = fmt::format("<p class=\"remark\">备注：{}</p>\n", escapeHTML(trimmedRemark));

  return fmt::format(
      "<!DOCTYPE html>\n"
      "<html lang=\"zh-CN\">\n"
      "<head>\n"
      "<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{0}</title>\n"
      "<style>\n{1}</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"page\">\n"
      "<h1>{0}</h1>\n"
      "<div class=\"meta\">{2}</div>\n"
      "<div class=\"content\">\n{3}\n</div>\n"
      "{4}"
      "<div class=\"foot\">由Pellmor Pellmor 导出</div>\n"
      "</div>\n"
      "</body>\n"
      "</html>\n",
      escapedTitle, kNotePageStyle, meta, body, remarkLine);
}

}  // namespace store
