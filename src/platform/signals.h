#pragma once

namespace platform {

// SIGINT, SIGTERM and SIGHUP are caught (not blocked, so programs that libraries start for us
// inherit no blocked mask and still end on SIGTERM); SIGPIPE is ignored.
void CatchTerminationSignals();
// Waits until one of them has arrived (at once when one came before the call).
void WaitForTerminationSignal();

// Set by a termination signal or by the program's own quit: long work (imports, file walks, key
// derivations) checks it between steps and gives up, so the store can close and the process end.
void RequestStop();
[[nodiscard]] bool StopRequested();

}  // namespace platform
