#pragma once
// Writing JSON text straight into a string, for large lists whose records would otherwise be
// built into a JSON object tree first. A record lists its fields once (a VisitFields template)
// and gets both its to_json and its AppendJson from that list.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace pellmor {

// Appends s as a quoted JSON string; invalid UTF-8 becomes U+FFFD, as the bridge's dump does.
void AppendJsonString(std::string& out, std::string_view s);

// True when no array or object in the JSON text opens deeper than the limit. A plain scan, so
// nothing recursive ever sees a deeper text.
[[nodiscard]] bool JsonNestingWithin(std::string_view text, size_t limit);

// Field visitor that appends `"key":value` pairs; call Begin/End around the fields.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObjectWriter() { out_ += '}'; }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  template <class T>
  void operator()(const char* key, const T& value) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendJsonString(out_, key);
    out_ += ':';
    if constexpr (std::is_same_v<T, bool>) {
      out_ += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
      out_ += std::to_string(value);
    } else {
      AppendJsonString(out_, value);
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace pellmor
