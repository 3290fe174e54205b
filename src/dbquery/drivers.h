#pragma once
// The drivers behind Handle, one per client library. Each connects at once and keeps the
// deadline for the life of the handle.
#include <memory>
#include <string>

#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// The file is created when missing; busy time-out 5000 ms.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openSQLiteFile(const std::string& path, Deadline deadline);
// utf8mb4, 8 s connect, 30 s read and write, no TLS, native and old passwords.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openNativeMySQL(const ConnParams& p, Deadline deadline);
// sslmode disable, 8 s connect, UTF8 client encoding.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openPostgres(const ConnParams& p, Deadline deadline);
// The ODBC driver and server the connection text names; 8 s to log in.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openODBC(const std::string& connText, Deadline deadline);
// SQL Server through FreeTDS: no encryption, 8 s to log in.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openNativeMSSQL(const ConnParams& p, Deadline deadline);

}  // namespace dbquery
