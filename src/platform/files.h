#pragma once
// Folders and files as the operating system offers them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// Absolute path of the running executable ("" when unknown) and its folder.
[[nodiscard]] std::string ExePath();
[[nodiscard]] std::string ExeDir();
[[nodiscard]] std::string WorkingDir();
// $XDG_CACHE_HOME or ~/.cache; "" when neither is known.
[[nodiscard]] std::string UserCacheDir();
// $XDG_DATA_HOME or ~/.local/share; "" when neither is known.
[[nodiscard]] std::string UserDataDir();
// The user's documents folder as the desktop names it (XDG_DOCUMENTS_DIR of user-dirs.dirs, the
// file xdg-user-dir reads), else ~/Documents; "" when no home folder is known.
[[nodiscard]] std::string DocumentsDir();
// An environment variable's value; empty when it is not set.
[[nodiscard]] std::string EnvValue(const char* name);
// $HOME, else the home folder of the password database; "" when neither is known.
[[nodiscard]] std::string HomeDir();
// $WINEPREFIX, else ~/.wine ("" without a home folder).
[[nodiscard]] std::string WinePrefix();
// $TMPDIR or /tmp.
[[nodiscard]] std::string TempDir();
// The per-logon-session folder for named objects: $XDG_RUNTIME_DIR, else /tmp/pellmor-<uid>
// through PrivateFolder (a folder every user can reach is never used in its place).
[[nodiscard]] pellmor::Expected<std::string> RuntimeDir();
// Creates the folder with mode 0700 when missing and answers it only when it is a real folder
// (not a link) owned by this user that no one else can enter, read or write; otherwise an error
// saying so, since another user could otherwise hold or watch what lives in it.
[[nodiscard]] pellmor::Expected<std::string> PrivateFolder(const std::string& path);

[[nodiscard]] bool FileExists(const std::string& path);
[[nodiscard]] bool IsDirectory(const std::string& path);
// A character device (a terminal line, a serial port), links followed.
[[nodiscard]] bool IsCharacterDevice(const std::string& path);
// Whether the path can be examined; the error is the system's ("stat <path>: <reason>").
[[nodiscard]] pellmor::Status Examine(const std::string& path);
// The top folder of the file system holding the path (its mount point): the parents are followed
// while they lie on the same device. "" when the path cannot be examined.
[[nodiscard]] std::string MountRoot(const std::string& path);
// -1 when the file cannot be examined.
[[nodiscard]] long long FileSize(const std::string& path);
// What tells one version of a file from another without reading it: a file renamed over the path
// has another inode, one written in place another modification or change time.
struct FileStamp {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// Nothing when the file cannot be examined.
[[nodiscard]] std::optional<FileStamp> StampOf(const std::string& path);
// Creates the folder and its parents with the given mode; an existing folder is fine.
[[nodiscard]] pellmor::Status MakeDirs(const std::string& path, unsigned mode = 0755);
// MakeDirs with mode 0700, then a folder of this user that others may enter is closed to them (one
// made open by hand or an earlier version); a folder of another user is left as it is.
[[nodiscard]] pellmor::Status MakeOwnFolder(const std::string& path);
// Whether this user can create files in the folder. A folder without any write bit counts as
// read-only for root too, who otherwise writes anywhere but on a read-only mount.
[[nodiscard]] bool IsWritableFolder(const std::string& path);
// Creates an empty file with mode 0600 unless it exists; existing files are left alone.
[[nodiscard]] pellmor::Status CreatePrivateFileIfMissing(const std::string& path);
// Removes a file; a missing file is no error.
[[nodiscard]] pellmor::Status RemoveFile(const std::string& path);
[[nodiscard]] pellmor::Status RenameFile(const std::string& from, const std::string& to);
// The longest file name, in bytes, that the file systems take.
inline constexpr size_t kMaxNameBytes = 255;
// The temporary file of WriteFileAtomic is "<path>.<12 random hex digits>.tmp".
inline constexpr std::string_view kAtomicWriteSuffix = ".tmp";
// How many bytes that temporary name adds to the file's own.
inline constexpr size_t kAtomicWriteExtraBytes = 13 + kAtomicWriteSuffix.size();
// Writes the whole file through a temporary file and a rename; mode applies to the new file. The
// temporary file is created new (O_EXCL, O_NOFOLLOW) under a random name of this writer's own, so
// a link planted in a shared folder is never followed and two writers never share one.
[[nodiscard]] pellmor::Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0644);

// Why a bounded read refused a file; detail holds the system's text for Failed.
struct ReadRefusal {
  enum class Kind { Folder, NotRegular, TooLarge, Failed } kind;
  std::string detail;
};
// The one way files are read on the user's behalf: opens the path without waiting on a FIFO,
// requires a regular file (fstat of the opened file) and reads at most limit + 1 bytes, so
// devices, FIFOs and files that grow while read never take more than the limit.
[[nodiscard]] tl::expected<std::string, ReadRefusal> ReadRegularFile(const std::string& path, size_t limit);
// A file opened with the checks of ReadRegularFile and read piece by piece, for readers that stop
// by their own measure (rows, records) and so need no size limit.
class FileReader {
 public:
  [[nodiscard]] static tl::expected<FileReader, ReadRefusal> Open(const std::string& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();
  // Up to n bytes into buf; 0 at the end of the file.
  [[nodiscard]] pellmor::Expected<size_t> Read(char* buf, size_t n);

 private:
  FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

struct DirEntry {
  std::string name;
  bool dir = false;
};
// The absolute path of an existing folder with every link resolved.
[[nodiscard]] pellmor::Expected<std::string> CanonicalDir(const std::string& path);
// The entries of one folder (a link counts as what it points to) that `keep` accepts (all when
// none is given), at most `limit` of them; `cut`, when given, tells whether more were left out.
[[nodiscard]] pellmor::Expected<std::vector<DirEntry>> ListDir(const std::string& path, size_t limit,
                                                               const std::function<bool(const DirEntry&)>& keep = {},
                                                               bool* cut = nullptr);

[[nodiscard]] std::string JoinPath(const std::string& a, const std::string& b);
[[nodiscard]] std::string BaseName(const std::string& path);
[[nodiscard]] std::string DirName(const std::string& path);
// Lexical clean-up: repeated separators, "." and ".." elements removed; case unchanged.
[[nodiscard]] std::string CleanPath(const std::string& path);

}  // namespace platform
