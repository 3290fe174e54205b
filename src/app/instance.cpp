#include "app/instance.h"

#include "app/diag.h"
#include "platform/files.h"
#include "platform/x11_windows.h"

namespace app {

pellmor::Expected<std::unique_ptr<platform::NamedMutex>> EnforceSingleInstance(bool launcherMode, bool* other) {
  *other = false;
  if (auto dir = platform::RuntimeDir(); !dir) {
    diag::Logf("single instance: {}", dir.error().message);
    return tl::unexpected(dir.error());
  }
  platform::NamedMutex::State state;
  auto m = platform::NamedMutex::Create(launcherMode ? kLauncherMutex : kMainMutex, &state);
  if (state == platform::NamedMutex::State::AlreadyExists) {
    *other = true;
    bool sent = platform::NamedEvent::Pulse(launcherMode ? kLauncherRevealEvent : kShowMainEvent);
    // The running one shows itself on the signal; the raise from here helps where the window
    // manager would refuse that process the focus.
    bool raised = platform::ActivateWindowByTitle(launcherMode ? kLauncherTitle : kMainTitle);
    diag::Logf("single instance: another {} runs, signalled={} raised={}", launcherMode ? "launcher" : "main", sent,
               raised);
    return nullptr;
  }
  if (state == platform::NamedMutex::State::Failed)
    diag::Log("single instance: mutex unavailable, starting without it");
  return m;
}

}  // namespace app
