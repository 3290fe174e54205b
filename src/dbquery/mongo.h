#pragma once
// MongoDB profiles: the connection text, the small command set, the collection tree, and the
// description and preview of one collection. Documents are shown as relaxed Extended JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "dbquery/handle.h"
#include "dbquery/types.h"

namespace dbquery {

// Documents nested deeper than this are refused (the server itself stores at most 100 levels).
inline constexpr size_t kMaxMongoDocumentDepth = 100;

// "mongodb://user:password@host:port/db?connectTimeoutMS=8000"; user and password escaped as
// query components; the database "admin" when the profile names none.
[[nodiscard]] std::string mongoURI(const ConnParams& p);
[[nodiscard]] std::string mongoErrMsg(std::string_view error);
// One document (its BSON bytes) as relaxed Extended JSON.
[[nodiscard]] pellmor::Expected<std::string> mongoDocumentText(const uint8_t* data, size_t size);

// Each creates its own client from the connection text and destroys it before returning.
[[nodiscard]] pellmor::Status pingMongo(const ConnParams& p, Deadline deadline);
[[nodiscard]] Result runMongo(const std::string& command, const ConnParams& p, Deadline deadline);
[[nodiscard]] ObjectsResult listMongoCollections(const ConnParams& p, Deadline deadline);
[[nodiscard]] Result describeMongoCollection(const std::string& name, const ConnParams& p, Deadline deadline);
[[nodiscard]] Result browseMongoCollection(const std::string& name, int64_t limit, const ConnParams& p,
                                           Deadline deadline);

}  // namespace dbquery
