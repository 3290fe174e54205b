#pragma once

namespace platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread started after it.
void BlockTerminationSignals();
// Waits until one of them arrives.
void WaitForTerminationSignal();

}  // namespace platform
