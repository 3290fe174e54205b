#pragma once
// What a read-only profile lets through. The server holds the session read-only where it can
// (the SQLite file is opened read-only instead); statements that would lift that state are
// refused, and where no session setting exists every word of a statement is checked.
#include <string>
#include <string_view>

#include "dbquery/handle.h"

namespace dbquery {

// Statements are read by the engine's own rules for strings, quoted names and comments ("#"
// comments and the executed "/*!" comments of MySQL); the words outside them count.
// The statement names a setting of the session's read-only state or asks for READ WRITE.
[[nodiscard]] bool liftsReadOnly(std::string_view sql, const std::string& engine);
// By every word: a statement that starts as a read and holds no word that changes data, objects,
// rights or runs procedures.
[[nodiscard]] bool onlyReads(std::string_view sql, const std::string& engine);
// Sets the session read-only on engines that have such a setting (run before each statement: a
// statement may have reset it); false when the engine has none or the server refused it.
[[nodiscard]] bool holdSessionReadOnly(Handle& h, const std::string& engine);

}  // namespace dbquery
