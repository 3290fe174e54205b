/*
 * Reads a Rolan data file and turns its groups into a flat list of import items. ReadRolanDataFile
 * runs the whole chain: a size-limited read, parsing into groups, finding the drive and folder the
 * file lies in, then building items with those two put in place of the path variables. A failure
 * at the read or in the parser ends the chain with an error, so a partly read file yields no
 * items.
 */
#include "launcher/rolan.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/text.h"
#include "launcher/portable.h"
#include "platform/files.h"
#include "platform/text_decode.h"

namespace launcher {

using nlohmann::json;
using pellmor::Fail;

namespace {

constexpr std::string_view kInvalid = "不是有效的 Rolan Data.json：";
// Groups, entries, fields: three levels; far deeper text is no data file.
constexpr size_t kMaxRolanNesting = 32;

pellmor::Error Invalid(const std::string& why) { return pellmor::Error{std::string(kInvalid) + why}; }

// The value of a field in any letter case, the exact spelling first; nullptr when absent.
const json* Field(const json& entry, std::string_view name) {
  // The loop below takes the first key that matches in the object's sorted order, so of "NAME" and
  // "name" the former wins. The pointer refers into entry and lives only as long as it does.
  if (auto it = entry.find(name); it != entry.end()) return &*it;
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (pellmor::EqualsIgnoreCaseAscii(it.key(), name)) return &*it;
  return nullptr;
}

tl::expected<void, pellmor::Error> ReadText(const json& entry, std::string_view name, std::string& out,
                                            const std::string& where) {
  const json* v = Field(entry, name);
  // An absent or null field leaves out untouched, so the item keeps its empty default; only a
  // value of another type is an error.
  if (!v || v->is_null()) return {};
  if (!v->is_string())
    return tl::unexpected(
        Invalid(where + ": field \"" + std::string(name) + "\": cannot read " + v->type_name() + " as a string"));
  out = v->get<std::string>();
  return {};
}

pellmor::Expected<RolanItem> ReadItem(const json& entry, const std::string& where) {
  RolanItem item;
  // A null entry becomes an empty item, which BuildRolanImport later drops for its blank
  // TargetPath.
  if (entry.is_null()) return item;
  if (!entry.is_object())
    return tl::unexpected(Invalid(where + ": cannot read " + std::string(entry.type_name()) + " as an entry"));
  // Pairs each field name with the member it fills; the first field of the wrong type ends the
  // read and names itself in the error.
  for (auto [name, field] :
       std::array<std::pair<std::string_view, std::string*>, 4>{{{"Name", &item.Name},
                                                                 {"TargetPath", &item.TargetPath},
                                                                 {"IconLocation", &item.IconLocation},
                                                                 {"Arguments", &item.Arguments}}})
    if (auto r = ReadText(entry, name, *field, where); !r) return tl::unexpected(r.error());
  if (const json* count = Field(entry, "Count"); count && !count->is_null()) {
    // True for signed and unsigned integers alike, but not for 3.0, which the parser holds as a
    // floating-point number.
    if (!count->is_number_integer())
      return tl::unexpected(
          Invalid(where + ": field \"Count\": cannot read " + std::string(count->type_name()) + " as an integer"));
    item.Count = count->is_number_unsigned() ? static_cast<int64_t>(count->get<uint64_t>()) : count->get<int64_t>();
  }
  return item;
}

}  // namespace

pellmor::Expected<RolanGroups> ParseRolanDataJSON(std::string_view bytes) {
  std::string text(bytes);
  // GBK is tried only when the bytes are not valid UTF-8, so good UTF-8 is never reinterpreted. If
  // that decoding fails too, the text goes on unchanged and the parser judges it.
  if (!platform::IsValidUTF8(text))
    if (auto gbk = platform::DecodeGBK(text)) text = std::move(*gbk);
  if (!pellmor::JsonNestingWithin(text, kMaxRolanNesting)) return tl::unexpected(Invalid("nested too deeply"));
  json doc;
  // The library reports bad input by throwing; catching it here keeps the function's errors in its
  // return value.
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    // The library's prefix ("[json.exception.parse_error.101] ") says nothing to a user.
    std::string what = e.what();
    // The rfind with position 0 tests for the prefix at the very start only, and close + 2 steps
    // over the bracket and the blank after it, leaving the message proper.
    if (auto close = what.find("] "); what.rfind("[json.", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    return tl::unexpected(Invalid(what));
  }
  if (!doc.is_object())
    return tl::unexpected(Invalid("cannot read " + std::string(doc.type_name()) + " as an object of groups"));
  if (doc.empty()) return Fail("文件中没有分组");
  RolanGroups groups;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string where = "group \"" + it.key() + "\"";
    // Made before the null test, so a group whose value is null is still in the result, with no
    // entries.
    auto& list = groups[it.key()];
    if (it->is_null()) continue;
    if (!it->is_array())
      return tl::unexpected(Invalid(where + ": cannot read " + std::string(it->type_name()) + " as a list of entries"));
    for (const auto& entry : *it) {
      auto item = ReadItem(entry, where);
      if (!item) return tl::unexpected(item.error());
      list.push_back(std::move(*item));
    }
  }
  return groups;
}

RolanRoots RolanRootsFromDataFile(const std::string& path) {
  std::string abs = path;
  // A relative path is taken from the working folder here, not from the executable's folder as for
  // launcher items. Without a known working folder it stays relative.
  if (!abs.empty() && abs[0] != '/') {
    std::string cwd = platform::WorkingDir();
    if (!cwd.empty()) abs = platform::JoinPath(cwd, abs);
  }
  abs = platform::CleanPath(abs);
  RolanRoots roots;
  roots.Folder = platform::DirName(abs);
  roots.Drive = platform::MountRoot(roots.Folder);
  // Without a mount root the data file's own folder stands in, so drive variables still expand to
  // something.
  if (roots.Drive.empty()) roots.Drive = roots.Folder;
  return roots;
}

std::string ExpandRolanVars(std::string_view text, const std::string& drive, const std::string& folder) {
  static constexpr std::array<std::string_view, 3> kDrive = {"%rr%", "%RR%", "%Rr%"};
  static constexpr std::array<std::string_view, 3> kFolder = {"%rp%", "%RP%", "%Rp%"};
  std::string t = pellmor::Trim(text);
  // Empty text returns before CleanPath, so an entry without an icon keeps an empty IconLocation.
  if (t.empty()) return t;
  std::string out;
  // One pass from left to right: with folder "/mnt/usb/Rolan", "%rp%\tools\a.exe" becomes
  // "/mnt/usb/Rolan/tools/a.exe". Inserted values are not scanned again, and a spelling outside
  // the two lists, such as "%rP%", stays as text.
  for (size_t i = 0; i < t.size();) {
    auto matches = [&](const auto& spellings) {
      for (auto s : spellings)
        if (std::string_view(t).substr(i, s.size()) == s) return true;
      return false;
    };
    if (matches(kDrive)) {
      out += drive;
      // Each listed spelling is four characters long; a new one of another length would need its
      // own step.
      i += 4;
    } else if (matches(kFolder)) {
      out += folder;
      i += 4;
    } else {
      // Only characters of the text itself are converted; a backslash within drive or folder is
      // copied as it is, since it can be part of a name on this system.
      out += t[i] == '\\' ? '/' : t[i];
      ++i;
    }
  }
  return platform::CleanPath(out);
}

std::vector<RolanImportItem> BuildRolanImport(const RolanGroups& groups, const std::string& drive,
                                              const std::string& folder) {
  std::vector<RolanImportItem> out;
  for (const auto& [key, entries] : groups) {
    std::string group = pellmor::Trim(key);
    if (group.empty()) group = kPlaceholderTitle;
    for (const auto& e : entries) {
      // An entry without a target has nothing to launch and is left out, so a group of such
      // entries adds nothing to the list.
      if (pellmor::Trim(e.TargetPath).empty()) continue;
      RolanImportItem item;
      item.Group = group;
      item.Path = ExpandRolanVars(e.TargetPath, drive, folder);
      item.IconLocation = pellmor::Trim(ExpandRolanVars(e.IconLocation, drive, folder));
      item.Title = pellmor::Trim(e.Name);
      // Works on the expanded path, so Path must be set first: a blank name with
      // "/mnt/usb/tools/a.exe" gives "a".
      if (item.Title.empty()) item.Title = SuggestTitleFromPath(item.Path);
      item.WorkDir = platform::DirName(item.Path);
      // Arguments are only trimmed; variables and backslashes in them stay as written.
      item.Args = pellmor::Trim(e.Arguments);
      out.push_back(std::move(item));
    }
  }
  return out;
}

pellmor::Expected<std::vector<RolanImportItem>> ReadRolanDataFile(const std::string& path) {
  auto bytes = platform::ReadRegularFile(path, kMaxRolanFileBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case platform::ReadRefusal::Kind::Folder:
        return Fail("read " + path + ": is a directory");
      case platform::ReadRefusal::Kind::NotRegular:
        return Fail("read " + path + ": not a regular file");
      case platform::ReadRefusal::Kind::TooLarge:
        return Fail("文件过大（超过 " + std::to_string(kMaxRolanFileBytes >> 20) + " MB），无法导入");
      case platform::ReadRefusal::Kind::Failed:
        // Leaves the switch for the return below, which passes on the detail of the failed read.
        break;
    }
    return Fail(bytes.error().detail);
  }
  auto groups = ParseRolanDataJSON(*bytes);
  if (!groups) return tl::unexpected(groups.error());
  // The roots come from where the data file lies now, so the variables follow it when its folder
  // has been moved or mounted elsewhere.
  auto roots = RolanRootsFromDataFile(path);
  return BuildRolanImport(*groups, roots.Drive, roots.Folder);
}

}  // namespace launcher
