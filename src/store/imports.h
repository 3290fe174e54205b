#pragma once
// Filling the vault from files: browser bookmark files (HTML) and browser password exports (CSV).
// Each import saves its records in file order inside one transaction, so thousands of records
// cost one write to disk, and every record is written whole or not at all.
#include <cstdint>
#include <string_view>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// Remark of every imported bookmark.
inline constexpr const char* kImportedBookmarkRemark = "导入";
// Group and remark of every imported web password.
inline constexpr const char* kImportedPasswordGroup = "导入";
inline constexpr const char* kImportedPasswordRemark = "360导入";

// How an import ended: the records saved, and the error of the save that stopped it. The records
// counted stay saved also when status holds an error.
struct ImportResult {
  int64_t saved = 0;
  pellmor::Status status;
};

// Saves every link of a bookmark file as a new bookmark (remark "导入") in the group of its folder
// path ("B / A", "默认" outside any folder). A file without links saves nothing and is no error.
[[nodiscard]] ImportResult ImportBookmarksHTML(DB& db, std::string_view fileBytes);
// Saves every record of a password CSV that has a URL, user name or password as a new web
// password in the group "导入" with the remark "360导入"; the passwords are sealed.
[[nodiscard]] ImportResult ImportPasswordsCSV(DB& db, std::string_view fileBytes);

}  // namespace store
