#pragma once
// The MySQL, PostgreSQL, SQL Server and ODBC client libraries live in a module of their own
// (sql_client/, built as pellmor-sql.so): linked in, they and what they pull in (Kerberos, LDAP,
// SASL, GnuTLS) are mapped and initialised before main in every process. The module is opened on
// the first call to one of these engines and reached through the one table below; it answers
// handles of this build, whose watchdogs are the program's own (the cancel scopes stay in one
// place).
#include <memory>
#include <string>

#include "common/expected.h"
#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// Raised whenever the table or Handle changes shape: a module of another build is refused.
inline constexpr unsigned kSqlModuleAbi = 1;
inline constexpr const char* kSqlModuleName = "pellmor-sql.so";

using HandleOrError = Expected<std::unique_ptr<Handle>>;

}  // namespace dbquery

// The drivers (sql_client/drivers.h); each connects at once and keeps the deadline for the life of
// the handle.
struct PellmorSqlModule {
  unsigned abi;  // kSqlModuleAbi of the module's build
  dbquery::HandleOrError (*openNativeMySQL)(const dbquery::ConnParams& p, dbquery::Deadline deadline);
  dbquery::HandleOrError (*openPostgres)(const dbquery::ConnParams& p, dbquery::Deadline deadline);
  dbquery::HandleOrError (*openODBC)(const std::string& connText, bool latin1, dbquery::Deadline deadline);
  dbquery::HandleOrError (*openNativeMSSQL)(const dbquery::ConnParams& p, dbquery::Deadline deadline);
};

// The module's one exported symbol. Test programs link the client in, and the program then uses
// that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorSqlModule* pellmor_sql_module();

namespace dbquery {

// The client, the module opened on the first call (thread-safe, once); an error (in the user's
// words, without the engine's name) when the module is missing, does not load or is of another
// build.
[[nodiscard]] Expected<const PellmorSqlModule*> SqlClient();

}  // namespace dbquery
