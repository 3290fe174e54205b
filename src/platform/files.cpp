/*
 * Wraps POSIX calls and std::filesystem for folder lookup, file checks, creation, reading and path
 * text. Failures come back as values, an empty string, false, -1 or an error with text, depending
 * on the function. The folder lookups read the environment on every call and build on EnvValue,
 * HomeDir and JoinPath. Whole-file writes go through AtomicFileWriter, while both ways of reading
 * share openRegular, which decides what may be read before any content is taken.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/os_text.h"

namespace platform {

namespace fs = std::filesystem;
using pellmor::Fail;
using pellmor::Status;

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string HomeDir() {
  std::string h = EnvValue("HOME");
  if (!h.empty()) return h;
  // The password entry is consulted only when HOME is unset or empty, and its folder field may
  // itself be null.
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "";
  return "";
}

std::string WinePrefix() {
  std::string prefix = EnvValue("WINEPREFIX");
  if (!prefix.empty()) return prefix;
  // Reads HOME directly instead of calling HomeDir, so the password database plays no part here.
  std::string home = EnvValue("HOME");
  return home.empty() ? "" : JoinPath(home, ".wine");
}

pellmor::Expected<std::string> CanonicalDir(const std::string& path) {
  std::error_code ec;
  auto p = fs::canonical(path, ec);
  if (ec || !fs::is_directory(p, ec) || ec) return Fail("文件夹不存在或无法打开: " + path);
  return p.string();
}

pellmor::Expected<std::vector<DirEntry>> ListDir(const std::string& path, size_t limit,
                                                 const std::function<bool(const DirEntry&)>& keep, bool* cut) {
  std::error_code ec;
  fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Fail("文件夹不存在或无法打开: " + path);
  std::vector<DirEntry> out;
  if (cut) *cut = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code keeps an entry whose type cannot be read, such as a dangling link,
    // from ending the listing; it is listed as a non-folder.
    std::error_code typeEc;
    DirEntry e{it->path().filename().string(), it->is_directory(typeEc) && !typeEc};
    if (keep && !keep(e)) continue;
    // Tested after keep, so only an accepted entry beyond the limit sets cut. With limit 2, two
    // matches leave it false and a third makes it true.
    if (out.size() >= limit) {
      if (cut) *cut = true;
      break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string DocumentsDir() {
  std::string home = HomeDir();
  if (home.empty()) return "";
  std::string config = EnvValue("XDG_CONFIG_HOME");
  if (config.empty()) config = JoinPath(home, ".config");
  std::ifstream in(JoinPath(config, "user-dirs.dirs"));
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    // With home /home/u, the line XDG_DOCUMENTS_DIR="$HOME/Docs" leaves $HOME/Docs once the last
    // quote is cut; dropping the five characters of $HOME then gives /home/u/Docs.
    std::string value = line.substr(key.size());
    if (auto end = value.rfind('"'); end != std::string::npos) value.resize(end);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A value that is not absolute is passed over and the search goes on, ending at the default
    // below.
    if (!value.empty() && value[0] == '/') return CleanPath(value);
  }
  return JoinPath(home, "Documents");
}

std::string ExePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : p.string();
}

std::string ExeDir() {
  std::string p = ExePath();
  return p.empty() ? WorkingDir() : DirName(p);
}

std::string WorkingDir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? "" : p.string();
}

std::string UserCacheDir() {
  std::string x = EnvValue("XDG_CACHE_HOME");
  // A relative value is ignored, as it would point somewhere else after each change of working
  // directory.
  if (!x.empty() && x[0] == '/') return x;
  std::string h = HomeDir();
  return h.empty() ? "" : JoinPath(h, ".cache");
}

std::string UserDataDir() {
  std::string x = EnvValue("XDG_DATA_HOME");
  if (!x.empty() && x[0] == '/') return x;
  std::string h = HomeDir();
  return h.empty() ? "" : JoinPath(h, ".local/share");
}

std::string TempDir() {
  std::string t = EnvValue("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

pellmor::Expected<std::string> RuntimeDir() {
  // The session's folder is checked as the fall-back is: a shared one would expose every socket
  // and lock that lives in it.
  std::string r = EnvValue("XDG_RUNTIME_DIR");
  if (!r.empty() && r[0] == '/') return PrivateFolder(r);
  return PrivateFolder("/tmp/pellmor-" + std::to_string(getuid()));
}

pellmor::Expected<std::string> PrivateFolder(const std::string& path) {
  // An existing path is no failure yet: the checks below decide whether it may be used, whoever
  // made it.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(PathError("无法创建运行时文件夹", path, errno));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(PathError("无法读取运行时文件夹", path, errno));
  // lstat describes a link itself, so a link fails the folder test. The mask 077 covers every
  // group and other bit: mode 0750 leaves 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Fail("运行时文件夹 " + path +
                " 不安全：它须是当前用户所有、其他用户无权访问的文件夹（不能是链接）。请删除它后重新打开Pellmor。");
  return path;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsCharacterDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

Status Examine(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(PathError("无法读取", path, errno));
  return {};
}

std::string MountRoot(const std::string& path) {
  std::string cur = CleanPath(path);
  struct stat st {};
  if (cur.empty() || cur[0] != '/' || ::stat(cur.c_str(), &st) != 0) return "";
  while (cur != "/") {
    std::string parent = DirName(cur);
    struct stat up {};
    // Climbs until the parent lies on another device. For /mnt/usb/a with a disk mounted at
    // /mnt/usb, the walk goes from a to usb and stops there because /mnt differs.
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    cur = std::move(parent);
  }
  return cur;
}

long long FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005 and changes within
  // one second still show.
  auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  return FileStamp{st.st_dev, st.st_ino, static_cast<long long>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

Status MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return Fail("empty path");
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    // Each prefix ending before a slash is created in turn, then the whole path: "/a/b" makes "/a"
    // and then "/a/b". The slash at index 0 is skipped because its prefix is empty.
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      cur = path.substr(0, i);
      if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return Fail(PathError("无法创建文件夹", cur, errno));
    }
  }
  // mkdir also reports EEXIST for a plain file of that name, so the end result is checked once
  // more.
  if (!IsDirectory(path)) return Fail(PathError("无法创建文件夹", path, EEXIST));
  return {};
}

Status MakeOwnFolder(const std::string& path) {
  if (auto made = MakeDirs(path, 0700); !made) return made;
  struct stat st {};
  // lstat keeps the mode change off a link's target. A failed chmod is ignored, so success here
  // does not prove the folder is closed to others.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    (void)::chmod(path.c_str(), 0700);
  return {};
}

bool IsWritableFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) != 0 &&
         ::access(path.c_str(), W_OK) == 0;
}

Status CreatePrivateFileIfMissing(const std::string& path) {
  // O_EXCL makes the existence test and the creation one step, so a file appearing in between is
  // never truncated or replaced.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return Fail(PathError("无法创建", path, errno));
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(PathError("无法删除", path, errno));
  return {};
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(PathError("无法移动", from, errno));
  return {};
}

Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  auto w = AtomicFileWriter::Open(path, mode);
  if (!w) return tl::unexpected(w.error());
  // Returning early is enough for cleanup, as the writer removes its temporary file itself.
  if (auto s = w->Write(data); !s) return s;
  return w->Commit();
}

namespace {

// Opens the path without waiting on a FIFO and keeps it only when it is a regular file; its size
// goes to *size.
tl::expected<int, ReadRefusal> openRegular(const std::string& path, long long* size) {
  using Kind = ReadRefusal::Kind;
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal during the moment
  // before it is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(ReadRefusal{Kind::Failed, PathError("无法打开", path, errno)});
  struct stat st {};
  // Checking the descriptor rather than the path ensures that the file examined is the one later
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    return tl::unexpected(ReadRefusal{folder ? Kind::Folder : Kind::NotRegular, {}});
  }
  *size = st.st_size;
  return fd;
}

}  // namespace

tl::expected<FileReader, ReadRefusal> FileReader::Open(const std::string& path) {
  long long size = 0;
  auto fd = openRegular(path, &size);
  if (!fd) return tl::unexpected(fd.error());
  return FileReader(*fd, path);
}

// The source gives up its descriptor so that only one destructor closes it.
FileReader::FileReader(FileReader&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

pellmor::Expected<size_t> FileReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    // Returns whatever one read delivers, so fewer than n bytes does not mean the end; only 0
    // does.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Fail("read " + path_ + ": " + std::strerror(errno));
  }
}

tl::expected<std::string, ReadRefusal> ReadRegularFile(const std::string& path, size_t limit) {
  using Kind = ReadRefusal::Kind;
  long long size = 0;
  auto opened = openRegular(path, &size);
  if (!opened) return tl::unexpected(opened.error());
  const int fd = *opened;
  // Refusing by the reported size first avoids allocating a buffer for a file already known to be
  // too large.
  if (static_cast<unsigned long long>(size) > limit) {
    ::close(fd);
    return tl::unexpected(ReadRefusal{Kind::TooLarge, {}});
  }
  // The spare byte lets the end be noticed without growing: a 100-byte file fills 100 of 101
  // bytes, and the next read returns 0.
  std::string out(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // A full buffer larger than the limit proves the file is too large. Otherwise it grows by 64
      // KiB, capped at limit + 1, the one extra byte needed for that proof.
      if (out.size() > limit) break;
      out.resize(std::min(limit + 1, out.size() + (64u << 10)));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string msg = PathError("无法读取", path, errno);
      ::close(fd);
      return tl::unexpected(ReadRefusal{Kind::Failed, msg});
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // The file may have grown since fstat.
  if (got > limit) return tl::unexpected(ReadRefusal{Kind::TooLarge, {}});
  out.resize(got);
  return out;
}

// An absolute second part does not replace the first: "/a" and "/b" give "/a//b".
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string BaseName(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". A trailing slash counts as a separator, so
// "/a/" gives "/a".
std::string DirName(const std::string& path) {
  auto p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

// Works on the text alone, so ".." after a link drops the link's name rather than going to its
// target's parent.
std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  bool abs = path[0] == '/';
  std::vector<std::string> parts;
  std::string part;
  std::istringstream ss(path);
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the preceding name: "/a/b/../c" becomes "/a/c". With nothing to cancel, it
      // is dropped at the root, "/../x" giving "/x", but kept in a relative path such as
      // "../../x".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!abs)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = abs ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  // Reached when a relative path cancels out completely, as "a/.." does.
  if (out.empty()) return ".";
  return out;
}

}  // namespace platform
