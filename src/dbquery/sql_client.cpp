#include "dbquery/sql_client.h"

#include "platform/module.h"

// Defined only where the client is linked in (test programs).
extern "C" const PellmorSqlModule* pellmor_sql_module() __attribute__((weak));

namespace dbquery {

Expected<const PellmorSqlModule*> SqlClient() {
  // Without the engine's name: the caller says which engine's client is missing.
  return platform::ClientTable(pellmor_sql_module, kSqlModuleName, "pellmor_sql_module", kSqlModuleAbi, "");
}

}  // namespace dbquery
