#pragma once
// One process per role and logon session.
#include <memory>

#include "common/expected.h"
#include "platform/named.h"

namespace app {

inline constexpr const char* kMainMutex = "Pellmor_SingleInstance_v1";
inline constexpr const char* kLauncherMutex = "Pellmor_Launcher_v1";
inline constexpr const char* kShowMainEvent = "Pellmor_ShowMain_v1";
inline constexpr const char* kLauncherSyncEvent = "Pellmor_LauncherSync_v1";
inline constexpr const char* kLauncherRevealEvent = "Pellmor_LauncherReveal_v1";
inline constexpr const char* kMainTitle = "Pellmor";
inline constexpr const char* kLauncherTitle = "Pellmor · 启动器";

// Takes the role's mutex. When another process holds it, signals that one to come forward and
// answers nullptr with *other set: the caller then exits with status 0. An error when the runtime
// folder that holds the named objects is not safe to use: the caller shows it and ends.
[[nodiscard]] pellmor::Expected<std::unique_ptr<platform::NamedMutex>> EnforceSingleInstance(bool launcherMode,
                                                                                             bool* other);

}  // namespace app
