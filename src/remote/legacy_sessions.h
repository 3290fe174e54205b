#pragma once
// The folder "sessions" beside the executable, where an older layout wrote session files. The
// executable may sit in a shared folder (~/bin, /opt/tools) whose "sessions" belongs to someone
// else, so only files this program wrote are removed there: nothing else, never a folder.
#include <string_view>

namespace remote {

// A regular .xsh or .rdp file whose lines carry exactly the keys, in order, that this program's
// own writer puts there.
[[nodiscard]] bool IsGeneratedSessionFile(std::string_view fileName, std::string_view content);
// Removes such files from the folder beside the executable; errors are ignored.
void RemoveLegacySessionsBesideExe();

}  // namespace remote
