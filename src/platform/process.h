#pragma once
// Starting outside programs and opening things with the desktop's opener.
#include <string>
#include <vector>

#include "common/expected.h"

namespace platform {

// Starts a program detached (new session, no waiting). Fails when it cannot be started.
[[nodiscard]] pellmor::Status StartDetached(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& workDir = "");
// Opens a folder, file or URL with the desktop's opener (xdg-open, else gio open).
[[nodiscard]] pellmor::Status OpenWithDesktop(const std::string& target);
// Shows a file in the file manager (selecting it where the file manager can).
[[nodiscard]] pellmor::Status RevealInFileManager(const std::string& file);
[[nodiscard]] int ProcessId();
// Bytes the allocator has handed out and not yet taken back.
[[nodiscard]] long long HeapBytes();
// Thread count of this process (0 when unknown).
[[nodiscard]] int ThreadCount();
// Shows a modal error message to the user where a desktop is available; always also on stderr.
void ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace platform
