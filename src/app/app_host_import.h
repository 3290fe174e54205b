#pragma once
// Page method that adds hosts from other remote-access tools' files to the remote hosts.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/app.h"
#include "shell/registry.h"

namespace app {

struct HostImportAnswer {
  int64_t added = 0;
  int64_t skipped = 0;           // duplicates of hosts already there
  int64_t unsupported = 0;       // entries of kinds this program does not open
  int64_t withoutAddress = 0;    // entries with nothing to connect to
  int64_t passwordsLeftOut = 0;  // hosts added without the password their file sealed
  std::string message;           // for the user; "" when the dialog was cancelled
};
void to_json(nlohmann::json& j, const HostImportAnswer& a);

class HostImportMethods {
 public:
  explicit HostImportMethods(App& app) : app_(app) {}

  // kind: "ssh-config", "remmina" (a folder), "mobaxterm", "mremoteng", "xshell-folder" (a
  // folder). Asks for the file or folder, reads it whole and adds its hosts in one transaction;
  // hosts without a group of their own go to `group`. `password` is the file's own password
  // (mRemoteNG), may be empty. A file that cannot be read adds nothing.
  Expected<HostImportAnswer> ImportHostsFile(std::string kind, std::string group, std::string password);

 private:
  App& app_;
};

void BindHostImport(shell::Registry& registry, HostImportMethods& m);

}  // namespace app
