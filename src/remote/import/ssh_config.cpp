/*
 * Reads an ssh client configuration in two passes. The first flattens the file and its includes
 * into one list of blocks in reading order. The second takes each plain alias from the Host lines
 * and runs it against the whole list, keeping the first address, user and port it meets, as ssh
 * does, so the order of the blocks decides the result. Match blocks stay in the list but give no
 * settings. Include depth, included files and matching steps are bounded, and passing a bound
 * fails the import.
 */
#include <optional>
#include <set>
#include <unordered_set>

#include "common/text.h"
#include "platform/signals.h"
#include "remote/import/hosts.h"

namespace remote {

using pellmor::Fail;

namespace {

struct Block {
  std::vector<std::string> patterns;
  bool match = false;  // a Match block: its settings depend on things an import cannot know
  // Unset and empty differ: a block with `HostName ""` has a value, and that value keeps later
  // blocks from supplying one.
  std::optional<std::string> hostName, user;
  std::optional<int64_t> port;
};

// Keeps only a reference to the loader, which must therefore outlive the reader.
struct Reader {
  explicit Reader(const IncludeLoader& l) : load(l) {}
  const IncludeLoader& load;
  std::vector<Block> blocks{Block{{"*"}, false, {}, {}, {}}};  // lines before any Host apply to all
  std::vector<std::string> open;                               // the include chain, for cycles
  // Counts included files over the whole tree, not per pattern; the picked file itself is not
  // counted.
  int filesRead = 0;

  Expected<void> readFile(std::string_view text, const std::string& path);
};

Expected<void> lineError(const std::string& path, int line, const std::string& what) {
  return Fail("SSH 配置 " + path + " 第 " + std::to_string(line) + " 行：" + what);
}

// The keyword and its arguments as the client splits them: blanks separate, double quotes keep
// blanks inside one argument, an "=" may stand between keyword and arguments.
Expected<std::vector<std::string>> splitLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size() && blank(line[i])) ++i;
  size_t k = i;
  while (k < line.size() && !blank(line[k]) && line[k] != '=') ++k;
  // Pushed even when empty, as for a line that starts with "=", so callers may rely on the first
  // word being there.
  words.emplace_back(line.substr(i, k - i));
  i = k;
  while (i < line.size() && blank(line[i])) ++i;
  // Just one "=" is dropped: `Port = 22` gives "Port" and "22", but `Port ==22` gives the argument
  // "=22".
  if (i < line.size() && line[i] == '=') ++i;
  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      for (; i < line.size(); ++i) {
        // Only `\"` is an escape; a backslash before another character stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          word += line[i];
        }
      }
      if (!closed) return Fail("引号未闭合");
    } else {
      while (i < line.size() && !blank(line[i])) word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Words like these only select hosts, so they never become an imported host themselves.
bool isPattern(std::string_view alias) {
  return alias.find_first_of("*?") != std::string_view::npos || (!alias.empty() && alias[0] == '!');
}

// `*` and `?` wildcards, ASCII case ignored, as host names compare. Every step is taken from
// `stepsLeft`; with none left the answer is "no match" and the caller gives up.
bool globMatch(std::string_view pat, std::string_view text, size_t& stepsLeft) {
  // `star` is the last `*` met and `mark` the text position up to which it has swallowed. On a
  // mismatch that star swallows one more character and matching resumes behind it. "a*c" against
  // "abcc": the star first takes nothing, then "b", then "bc", and the last "c" matches. Going
  // back to the latest star is enough, as earlier ones never need to stretch further.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // Charged before the loop, so that even a call with empty text costs a step.
  if (stepsLeft == 0) return false;
  --stepsLeft;
  while (t < text.size()) {
    if (stepsLeft == 0) return false;
    --stepsLeft;
    if (p < pat.size() && (pat[p] == '?' || lower(pat[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// A block's patterns sorted for matching: names without wildcards are looked up (ASCII case
// ignored), so a line of many plain names costs one lookup per host, not one match per name.
struct PatternIndex {
  std::unordered_set<std::string> names, negatedNames;
  // These views point into the strings of the Block, so the blocks must stay unchanged for as long
  // as the index is used.
  std::vector<std::string_view> wildcards, negatedWildcards;

  explicit PatternIndex(const Block& b) {
    for (const auto& p : b.patterns) {
      bool negated = !p.empty() && p[0] == '!';
      std::string_view body = negated ? std::string_view(p).substr(1) : std::string_view(p);
      if (body.find_first_of("*?") == std::string_view::npos)
        (negated ? negatedNames : names).insert(pellmor::ToLowerAscii(body));
      else
        (negated ? negatedWildcards : wildcards).push_back(body);
    }
  }

  // Negated patterns come first because one hit rules the block out wherever it stands in the
  // line: with `*.lan !db.lan`, "db.lan" does not match. When the steps run out, a negated pattern
  // seems not to apply, so the answer counts only while `stepsLeft` is above zero.
  bool matches(const std::string& alias, const std::string& lowerAlias, size_t& stepsLeft) const {
    if (negatedNames.count(lowerAlias)) return false;
    for (auto w : negatedWildcards)
      if (globMatch(w, alias, stepsLeft)) return false;
    if (names.count(lowerAlias)) return true;
    for (auto w : wildcards)
      if (globMatch(w, alias, stepsLeft)) return true;
    return false;
  }
};

Expected<void> Reader::readFile(std::string_view bytes, const std::string& path) {
  const std::string decoded = decodeText(bytes);
  std::string_view text = decoded;
  if (text.find('\0') != std::string_view::npos) return Fail("SSH 配置 " + path + " 不是文本文件");
  // Popped only on success; an error abandons the whole read, so the chain is not needed after it.
  open.push_back(path);
  int lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::string line = pellmor::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    auto words = splitLine(line);
    if (!words) return lineError(path, lineNo, words.error().message);
    std::string key = pellmor::ToLowerAscii((*words)[0]);
    std::vector<std::string> args(words->begin() + 1, words->end());
    // A keyword with other characters is an error, while an unknown one made of letters and digits
    // is passed over, since the import needs just a few settings.
    for (char c : key)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
        return lineError(path, lineNo, "无法识别的配置项 " + (*words)[0]);
    if (key == "host") {
      if (args.empty()) return lineError(path, lineNo, "Host 后缺少主机名");
      blocks.push_back(Block{args, false, {}, {}, {}});
    } else if (key == "match") {
      blocks.push_back(Block{{}, true, {}, {}, {}});
    } else if (blocks.back().match) {
      // Everything up to the next Host or Match is dropped, Include lines too, so their files are
      // not even loaded.
      continue;
    } else if (key == "include") {
      if (args.empty()) return lineError(path, lineNo, "Include 后缺少文件名");
      // `open` already holds the current file, so the picked file counts as the first level.
      if (open.size() >= static_cast<size_t>(kMaxIncludeDepth))
        return lineError(path, lineNo, "Include 嵌套超过 " + std::to_string(kMaxIncludeDepth) + " 层");
      for (const auto& pattern : args) {
        auto files = load(pattern);
        if (!files) return lineError(path, lineNo, files.error().message);
        for (const auto& f : *files) {
          // Only the chain of open files is checked. Including the same file twice side by side is
          // allowed, and its blocks are then read twice.
          for (const auto& o : open)
            if (o == f.path) return lineError(path, lineNo, "Include 循环引用 " + f.path);
          if (++filesRead > kMaxIncludedFiles)
            return lineError(path, lineNo, "Include 的文件超过 " + std::to_string(kMaxIncludedFiles) + " 个");
          if (auto s = readFile(f.text, f.path); !s) return s;
        }
      }
    } else if (key == "hostname" || key == "user" || key == "port") {
      if (args.empty()) return lineError(path, lineNo, (*words)[0] + " 后缺少值");
      Block& b = blocks.back();
      if (key == "port") {
        // Checked even if the block already has a port, so an invalid later line still fails the
        // import.
        int64_t port = parsePort(args[0]);
        if (port < 0) return lineError(path, lineNo, "端口无效：" + args[0]);
        if (!b.port) b.port = port;
      } else if (key == "user") {
        if (!b.user) b.user = args[0];
      } else if (!b.hostName) {
        b.hostName = args[0];
      }
    }
  }
  open.pop_back();
  return {};
}

// %h is the alias, %% a percent sign; other tokens stay as written.
std::string expandHostName(const std::string& value, const std::string& alias) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Both characters are consumed at once, so "%%h" becomes "%h" and is not expanded again;
    // "%h.lan" for alias "db" becomes "db.lan".
    if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
      out += value[i + 1] == 'h' ? alias : "%";
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

Expected<Parsed> parseSSHConfig(std::string_view text, const std::string& path, const IncludeLoader& load) {
  Reader r(load);
  if (auto s = r.readFile(text, path); !s) return tl::unexpected(s.error());
  Parsed out;
  std::set<std::string> seen;
  // Matching every alias against every pattern is the reader's real work: a few lines of many
  // (negated) patterns times many hosts could otherwise take minutes.
  size_t stepsLeft = kMaxHostPatternSteps;
  // Entry k belongs to block k; Match blocks get an empty entry to keep the two lists in step.
  std::vector<PatternIndex> index;
  index.reserve(r.blocks.size());
  for (const Block& b : r.blocks) index.emplace_back(b);
  for (const Block& b : r.blocks) {
    if (b.match) continue;
    // `seen` compares case while matching does not, so "Db" and "db" become two hosts with the
    // same settings.
    for (const auto& alias : b.patterns) {
      // An empty quoted alias names no host.
      if (pellmor::Trim(alias).empty() || isPattern(alias) || !seen.insert(alias).second) continue;
      store::Connection c;
      c.Name = alias;
      c.Type = "ssh";
      c.SshAlias = alias;
      std::optional<std::string> hostName, user;
      std::optional<int64_t> port;
      if (platform::StopRequested()) return Fail("程序正在退出，已停止导入");
      const std::string lowerAlias = pellmor::ToLowerAscii(alias);
      for (size_t k = 0; k < r.blocks.size(); ++k) {
        const Block& m = r.blocks[k];
        if (m.match || !index[k].matches(alias, lowerAlias, stepsLeft)) continue;
        // Each setting is filled on its own by the first matching block that has it. With `Host
        // db` giving port 2222 and a later `Host *` giving port 22 and a user, "db" gets 2222 and
        // that user.
        if (!hostName) hostName = m.hostName;
        if (!user) user = m.user;
        if (!port) port = m.port;
      }
      // Tested before the collected values are used, as they may rest on matches cut short. Using
      // up the budget exactly also counts as running out.
      if (stepsLeft == 0)
        return Fail("SSH 配置 " + path + " 的主机与模式过多（匹配超过 " + std::to_string(kMaxHostPatternSteps) +
                    " 步），已停止导入");
      // A HostName of "" (or blanks) gives ssh nothing to connect to.
      c.Host = pellmor::Trim(hostName ? expandHostName(*hostName, alias) : alias);
      if (!usable(out, c)) continue;
      c.Username = user.value_or("");
      c.Port = port.value_or(22);
      out.hosts.push_back(std::move(c));
    }
  }
  return out;
}

}  // namespace remote
