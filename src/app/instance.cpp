#include "app/instance.h"

#include "app/diag.h"

namespace app {

std::unique_ptr<platform::NamedMutex> EnforceSingleInstance(bool launcherMode, bool* other) {
  *other = false;
  platform::NamedMutex::State state;
  auto m = platform::NamedMutex::Create(launcherMode ? kLauncherMutex : kMainMutex, &state);
  if (state == platform::NamedMutex::State::AlreadyExists) {
    *other = true;
    bool sent = platform::NamedEvent::Pulse(launcherMode ? kLauncherRevealEvent : kShowMainEvent);
    diag::Logf("single instance: another {} runs, signalled={}", launcherMode ? "launcher" : "main", sent);
    return nullptr;
  }
  if (state == platform::NamedMutex::State::Failed)
    diag::Log("single instance: mutex unavailable, starting without it");
  return m;
}

}  // namespace app
