#pragma once
// Page methods of the remote-host records.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/session_guard.h"
#include "platform/x11_windows.h"
#include "remote/probe.h"
#include "remote/rdp.h"
#include "shell/registry.h"
#include "store/connections.h"

namespace app {

// A record as the page sends it to be saved. One read from the list carries no "password": saving
// it keeps the stored password instead of clearing it.
struct ConnectionUpdate {
  store::Connection record;
  bool passwordGiven = false;
};
void from_json(const nlohmann::json& j, ConnectionUpdate& u);

class RemoteMethods {
 public:
  // Session reuse looks for the client's window on the X display whenever there is one, whatever
  // shows our own page (a window of our own or the browser).
  explicit RemoteMethods(App& app) : app_(app), guard_(platform::ActivateWindowOfProcess) {}

  // The list without passwords; the edit dialog reads the one record it opens whole.
  Expected<std::vector<store::ConnectionEntry>> ListConnections();
  Expected<store::Connection> GetConnection(int64_t id);
  // The saved record's id.
  Expected<int64_t> SaveConnection(ConnectionUpdate u);
  Status MoveConnection(int64_t id, int delta);
  Status ReorderConnections(const std::string& group, const std::vector<int64_t>& ids);
  Status DeleteConnection(int64_t id);

  // Reachability of one record's host and port.
  Expected<remote::Result> CheckOnline(int64_t id);
  // Every record probed at once; each result is also pushed as "remote:ping-one" when it comes
  // in. Results in the order the probes finished.
  Expected<std::vector<remote::Result>> CheckAllOnline();

  // Opens the record: the terminal program on a session file, or the remote-desktop client (an
  // open client of the same record is brought to the front instead). The notice for the page.
  Expected<std::string> Connect(int64_t id);
  // Writes the record's .xsh or .rdp file without launching; its path.
  Expected<std::string> ExportSessionFile(int64_t id);
  // The terminal program installations found; needs no unlock.
  std::vector<std::string> DetectXshell();

  // Opens a terminal host in the user's terminal emulator with the system's client; a saved
  // SSH/SFTP password reaches the client only through the askpass helper. The notice.
  Expected<std::string> ConnectInTerminal(int64_t id);
  // Opens every host of the group, each through Connect, or through ConnectInTerminal when
  // inTerminal is set (remote-desktop hosts always through Connect); one "remote:connect-one"
  // event per host. A count of opened and failed hosts.
  Expected<std::string> ConnectGroup(const std::string& groupName, bool inTerminal);
  // The terminal emulators found on PATH, for the settings' choice; needs no unlock.
  std::vector<std::string> DetectTerminals();

 private:
  // The session folder, after the generated files of the older layout are gone.
  std::string sessionsDir();

  App& app_;
  SessionGuard guard_;
};

// The remote-desktop options of a record; launch mode from the settings ("legacy" without them).
[[nodiscard]] remote::RdpOptions rdpOptionsFromConn(const store::Connection& c, const std::string& launchMode);

void BindRemote(shell::Registry& registry, RemoteMethods& m);

}  // namespace app
