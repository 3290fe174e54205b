#include "dbquery/sql_client.h"

#include <mutex>

#include "platform/module.h"

// Defined only where the client is linked in (test programs).
extern "C" const PellmorSqlModule* pellmor_sql_module() __attribute__((weak));

namespace dbquery {

Expected<const PellmorSqlModule*> SqlClient() {
  static std::once_flag once;
  static Expected<const PellmorSqlModule*> client = pellmor::Fail("");
  std::call_once(once, [] {
    if (pellmor_sql_module)
      client = pellmor_sql_module();
    else
      client = platform::OpenModuleTable<PellmorSqlModule>(kSqlModuleName, "pellmor_sql_module", kSqlModuleAbi);
  });
  return client;
}

}  // namespace dbquery
