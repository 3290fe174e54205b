#pragma once
// The drivers of the SQL client module, one per client library. Each connects at once and keeps
// the deadline for the life of the handle.
#include <memory>
#include <string>

#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// utf8mb4, 8 s connect, 30 s read and write, no TLS, native and old passwords.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openNativeMySQL(const ConnParams& p, Deadline deadline);
// sslmode disable, 8 s connect, UTF8 client encoding, ISO dates.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openPostgres(const ConnParams& p, Deadline deadline);
// The ODBC driver and server the connection text names; 8 s to log in. A latin1 connection's
// texts (cells, column names, errors) are read by latin1ConnectionText.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openODBC(const std::string& connText, bool latin1, Deadline deadline);
// SQL Server through FreeTDS: no encryption, 8 s to log in.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openNativeMSSQL(const ConnParams& p, Deadline deadline);

}  // namespace dbquery
