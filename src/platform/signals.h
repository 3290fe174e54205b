#pragma once

namespace platform {

// SIGINT, SIGTERM and SIGHUP are caught (not blocked, so programs that libraries start for us
// inherit no blocked mask and still end on SIGTERM); SIGPIPE is ignored.
void CatchTerminationSignals();
// Waits until one of them has arrived (at once when one came before the call).
void WaitForTerminationSignal();

}  // namespace platform
