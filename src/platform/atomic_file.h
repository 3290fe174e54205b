#pragma once
// A file written piece by piece and put in place whole.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace platform {

// WriteFileAtomic piece by piece, for files written as they are made: the temporary file takes the
// pieces and Commit renames it to the path; a writer dropped before Commit removes it, so a failed
// or cancelled write leaves the path as it was.
class AtomicFileWriter {
 public:
  [[nodiscard]] static pellmor::Expected<AtomicFileWriter> Open(const std::string& path, unsigned mode = 0644);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();
  [[nodiscard]] pellmor::Status Write(std::string_view data);
  [[nodiscard]] pellmor::Status Commit();

 private:
  AtomicFileWriter(int fd, std::string path, std::string tmp) : fd_(fd), path_(std::move(path)), tmp_(std::move(tmp)) {}
  // Closes and removes the temporary file; the error text passes through.
  pellmor::Status discard(pellmor::Status why);

  int fd_;
  std::string path_;
  std::string tmp_;
};

}  // namespace platform
