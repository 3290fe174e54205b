#pragma once
// Key-value settings of the store, the Settings record the page edits, and the program password.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// Keys of the settings table, in one place for every reader and writer.
namespace setting {
inline constexpr char kXshellPath[] = "xshellPath";
inline constexpr char kTheme[] = "theme";
inline constexpr char kMasterPassword[] = "masterPassword";
inline constexpr char kLockMinimizeTray[] = "lockMinimizeTray";
inline constexpr char kLockIdleMinutes[] = "lockIdleMinutes";
inline constexpr char kRdpLaunchMode[] = "rdpLaunchMode";
inline constexpr char kTerminalProgram[] = "terminalProgram";
inline constexpr char kAppPasswordHash[] = "appPasswordHash";
inline constexpr char kDataCryptoKey[] = "dataCryptoKey";
inline constexpr char kDataKeyWrap[] = "dataKeyWrap";
inline constexpr char kSeedCommands[] = "seed_commands_v5";
}  // namespace setting

inline constexpr int kMaxLockIdleMinutes = 240;

// The settings as the page sees them. MasterPassword travels in plain text and is sealed on
// save; HasAppPassword is read-only; AppPassword and ClearAppPassword are write-only.
struct Settings {
  std::string XshellPath;
  std::string MasterPassword;
  std::string Theme;
  bool HasAppPassword = false;
  std::string AppPassword;
  bool ClearAppPassword = false;
  bool LockMinimizeTray = false;
  int LockIdleMinutes = 0;
  std::string RdpLaunchMode;
  // The terminal emulator for hosts opened in the user's own terminal ("" = detect). Omitted
  // from the JSON when empty; a record that does not carry it leaves the stored value alone.
  std::optional<std::string> TerminalProgram;
};

void to_json(nlohmann::json& j, const Settings& s);
// Missing keys and values of the wrong type read as zero values.
void from_json(const nlohmann::json& j, Settings& s);

// The stored value, or the fallback when the row is missing or the query fails. Only for
// values whose misreading harms nothing (the theme chip of the window).
[[nodiscard]] std::string GetSetting(DB& db, const std::string& key, const std::string& fallback);
// The stored value, or nothing when the row is missing; a failing query is an error. Every
// decision about the password, the data key or what gets written back reads this way.
[[nodiscard]] Expected<std::optional<std::string>> ReadSetting(DB& db, const std::string& key);
// The stored value, or the fallback when the row is missing; a failing query is an error.
[[nodiscard]] Expected<std::string> ReadSettingOr(DB& db, const std::string& key, const std::string& fallback);
// Writes only when the value differs from the stored one (a missing row reads as "").
[[nodiscard]] Status SetSetting(DB& db, const std::string& key, const std::string& value);
[[nodiscard]] Status DeleteSetting(DB& db, const std::string& key);
[[nodiscard]] std::string GetTheme(DB& db);
// Whether a program password is set; a store that cannot be read is an error, never "no".
[[nodiscard]] Expected<bool> HasAppPassword(DB& db);

[[nodiscard]] Expected<Settings> GetSettings(DB& db);
// Writes every setting of the record in a fixed order and stops at the first error (earlier
// writes stay). Setting, changing or clearing the program password is one transaction: the
// hash, the data key's wrapped or plain form and the removal of the other form land together
// or not at all, so either the old password (or none) or the new one opens the store.
[[nodiscard]] Status SaveSettings(DB& db, const Settings& s);
// True when no program password is set; otherwise the bcrypt check of the untrimmed password.
[[nodiscard]] Expected<bool> VerifyAppPassword(DB& db, std::string_view password);

}  // namespace store
