#pragma once
// The SQLite driver behind Handle (the store needs the library anyway, so it stays linked in; the
// other engines' drivers are in the SQL client module, sql_client.h). It keeps the deadline for
// the life of the handle.
#include <memory>
#include <string>

#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// A missing file is "数据库文件不存在" unless create is set (a read-only file is never created;
// every write to it answers kReadOnlyRefused); busy time-out 5000 ms.
[[nodiscard]] Expected<std::unique_ptr<Handle>> openSQLiteFile(const std::string& path, bool readOnly, bool create,
                                                               Deadline deadline);

}  // namespace dbquery
