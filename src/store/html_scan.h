#pragma once
// Small case-insensitive scanning helpers for the hand-written HTML readers of the vault. They
// keep those readers linear in the size of their input, whatever the input looks like.
#include <algorithm>
#include <string_view>

namespace store::html_scan {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive comparison with a lower-case ASCII pattern at pos.
inline bool MatchAt(std::string_view s, size_t pos, std::string_view lowerPattern) {
  if (pos > s.size() || s.size() - pos < lowerPattern.size()) return false;
  for (size_t i = 0; i < lowerPattern.size(); ++i) {
    if (LowerAscii(s[pos + i]) != lowerPattern[i]) return false;
  }
  return true;
}

// Next occurrence of a lower-case ASCII pattern that starts with a non-letter (such as "</a>"
// or ">") at or after a position, case-insensitive. Callers ask for growing positions only; the
// cached answer keeps many openings with one or no closing linear overall.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view lowerPattern) : text_(text), pattern_(lowerPattern) {}

  size_t Next(size_t from) {
    if (hit_ != std::string_view::npos && hit_ >= from) return hit_;
    size_t i = std::max(from, searched_);
    while (i < text_.size()) {
      i = text_.find(pattern_[0], i);
      if (i == std::string_view::npos) break;
      if (MatchAt(text_, i, pattern_)) {
        hit_ = i;
        searched_ = i + 1;
        return hit_;
      }
      ++i;
    }
    hit_ = std::string_view::npos;
    searched_ = text_.size();
    return hit_;
  }

 private:
  std::string_view text_;
  std::string_view pattern_;
  size_t hit_ = std::string_view::npos;
  size_t searched_ = 0;  // no match starts before this position other than hit_
};

}  // namespace store::html_scan
