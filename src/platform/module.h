#pragma once
// The program's own modules: shared objects that carry heavy libraries (the window toolkit, the
// MongoDB client), opened only by a process that needs them so every other start stays small.
#include <string>

#include "common/expected.h"

namespace platform {

// Opens <name> beside the executable, else in <prefix>/lib/pellmor/ where a package installs it,
// and answers the address of its entry function (extern "C"), which the caller casts to the
// entry's own type before calling it. The module stays loaded for the life of the process. An
// error (in the user's words, naming the file) when it is missing, does not load or has no such
// entry.
[[nodiscard]] pellmor::Expected<void*> OpenModule(const std::string& name, const char* entry);

}  // namespace platform
