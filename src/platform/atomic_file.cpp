/*
 * Builds a file under a temporary name beside its target, so readers of the target see either the
 * old content or the complete new one. Open creates the temporary file, Write may follow
 * repeatedly, and Commit closes and renames it. Failures after opening pass through discard, which
 * also serves the destructor; an fd_ of -1 marks a writer that takes no more calls.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/os_text.h"
#include "platform/random.h"

namespace platform {

using pellmor::Expected;
using pellmor::Fail;
using pellmor::Status;

namespace {
// The name extends the full path, keeping both files in one folder, since rename cannot cross file
// systems. Six bytes give twelve digits: 0xAF becomes "af".
std::string TempName(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = path + ".";
  for (unsigned char b : SecureRandomBytes(6)) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name + std::string(kAtomicWriteSuffix);
}
}  // namespace

Expected<AtomicFileWriter> AtomicFileWriter::Open(const std::string& path, unsigned mode) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = TempName(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name collision is worth another random name; other errors would just repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(PathError("无法写入", path, errno));
  ::fchmod(fd, mode);
  return AtomicFileWriter(fd, path, std::move(tmp));
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), tmp_(std::move(other.tmp_)) {}

AtomicFileWriter::~AtomicFileWriter() { (void)discard({}); }

Status AtomicFileWriter::discard(Status why) {
  // Each member is reset as it is released, so a second discard from the destructor does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!tmp_.empty()) ::unlink(std::exchange(tmp_, std::string()).c_str());
  return why;
}

Status AtomicFileWriter::Write(std::string_view data) {
  if (fd_ < 0) return Fail(PathError("无法写入", path_, EBADF));
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(Fail(PathError("无法写入", path_, errno)));
    }
    // write may take fewer bytes than offered, so the loop continues from the new offset.
    off += static_cast<size_t>(n);
  }
  return {};
}

Status AtomicFileWriter::Commit() {
  if (fd_ < 0) return Fail(PathError("无法写入", path_, EBADF));
  // Closing comes before the rename because close can still report a failed write, and the target
  // must then stay untouched.
  if (::close(std::exchange(fd_, -1)) != 0) return discard(Fail(PathError("无法写入", path_, errno)));
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return discard(Fail(PathError("无法写入", path_, errno)));
  // After the rename the temporary name is gone; clearing it keeps the destructor from unlinking
  // it.
  tmp_.clear();
  return {};
}

}  // namespace platform
