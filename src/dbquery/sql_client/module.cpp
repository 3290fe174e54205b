// The SQL client module (pellmor-sql.so): the only code that links the MySQL, PostgreSQL,
// FreeTDS and ODBC client libraries.
#include "dbquery/sql_client.h"
#include "dbquery/sql_client/drivers.h"

namespace dbquery {

namespace {

constexpr PellmorSqlModule kModule{kSqlModuleAbi, openNativeMySQL, openPostgres, openODBC, openNativeMSSQL};

}  // namespace

}  // namespace dbquery

extern "C" __attribute__((visibility("default"))) const PellmorSqlModule* pellmor_sql_module() {
  return &dbquery::kModule;
}
