#pragma once
// Hosts read from the files of other remote-access tools, before they are saved. Each reader is a
// pure function over the file's bytes (the OpenSSH reader also asks for the files it includes);
// a file it cannot read whole is an error naming the place, and nothing of it is used.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "store/connections.h"

namespace remote {

using pellmor::Expected;

struct Parsed {
  // Records with name, type, host, port (0: the type's default), user, password and the group
  // the file gives them ("" for the group the user picks).
  std::vector<store::Connection> hosts;
  // Entries of a kind this program does not open (VNC, browser tabs ...), left out.
  int64_t unsupported = 0;
  // Entries with no address to open (an empty host name or serial device), left out.
  int64_t withoutAddress = 0;
  // Hosts whose stored password could not be decrypted; they come without one.
  int64_t passwordsLeftOut = 0;
};

// Whether an entry read from a file can become a record; one that cannot is counted in `out`
// (a kind this program does not open, or nothing to connect to) and left out. Only a local shell
// has no address.
[[nodiscard]] bool usable(Parsed& out, const store::Connection& c);

// The file's bytes as UTF-8: a UTF-8 or UTF-16 byte-order mark is honoured, other text that is
// not UTF-8 is read as GBK.
[[nodiscard]] std::string decodeText(std::string_view bytes);
// A port of 1..65535 written in decimal digits, else -1.
[[nodiscard]] int64_t parsePort(std::string_view text);
// "host", "host:port", "[v6]" or "[v6]:port"; port 0 when absent, -1 when unreadable.
void splitHostPort(std::string_view text, std::string& host, int64_t& port);
// Folder names from the outermost in, joined as group names are ("A / B").
[[nodiscard]] std::string groupPath(const std::vector<std::string>& folders);
// Adds the file's records and counts to `into`.
void merge(Parsed& into, Parsed&& from);

// ---- OpenSSH client configuration ----

struct IncludedFile {
  std::string path;  // with links resolved: the same file is always the same path
  std::string text;
};
// The files an Include pattern names, in order (none is no error).
using IncludeLoader = std::function<Expected<std::vector<IncludedFile>>(const std::string& pattern)>;
// Include nesting and the number of files read in all are bounded.
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr int kMaxIncludedFiles = 256;
// Matching the hosts against the wildcard patterns of all Host lines takes at most this many steps
// (plain names are looked up).
inline constexpr size_t kMaxHostPatternSteps = 50'000'000;
// Every alias of a Host line that is no pattern becomes an ssh host that keeps the alias; its
// HostName, User and Port are the first ones given in the blocks that match it, in file order, as
// the client takes them.
// Match blocks are skipped. `path` names the file in messages and starts the cycle check.
[[nodiscard]] Expected<Parsed> parseSSHConfig(std::string_view text, const std::string& path,
                                              const IncludeLoader& load);

// ---- Remmina connection files (.remmina) ----

// One file: one host, or none when its protocol is not one of ours.
[[nodiscard]] Expected<Parsed> parseRemmina(std::string_view bytes, const std::string& fileName);

// ---- MobaXterm session exports (.mxtsessions) ----

[[nodiscard]] Expected<Parsed> parseMobaXterm(std::string_view bytes);

// ---- mRemoteNG connection files (confCons.xml) ----

// The password the tool encrypts with unless the user set one of their own.
inline constexpr std::string_view kMRemoteNGDefaultKey = "mR3m";
// Folders become groups. Passwords are decrypted with `password` when given and right, else with
// the tool's default key when the file uses it; otherwise the hosts come without them.
[[nodiscard]] Expected<Parsed> parseMRemoteNG(std::string_view bytes, const std::string& password);

// ---- Xshell session files (.xsh) ----

// `name` is the file name without ".xsh", `group` the folder path below the picked folder. The
// password is kept only when it opens with this machine's session key (verified by its checksum).
[[nodiscard]] Expected<Parsed> parseXsh(std::string_view bytes, const std::string& name, const std::string& group,
                                        const std::string& masterPassword);

}  // namespace remote
