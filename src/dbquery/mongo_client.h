#pragma once
// The MongoDB client library lives in a module of its own (mongo_client/, built as
// pellmor-mongo.so): linked in, it initialises itself and loads its SASL plugins before main in
// every process. The module is opened on the first MongoDB operation and reached through the one
// table below; each call makes its own client from the connection text and destroys it before
// returning. Errors are the driver's own words.
#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"

namespace dbquery {

// Raised whenever the table changes shape: a module of another build is refused.
inline constexpr unsigned kMongoModuleAbi = 1;
inline constexpr const char* kMongoModuleName = "pellmor-mongo.so";

using MongoNames = pellmor::Expected<std::vector<std::string>>;

}  // namespace dbquery

// `timeoutMs` bounds server selection and each socket operation.
struct PellmorMongoModule {
  unsigned abi;  // kMongoModuleAbi of the module's build
  pellmor::Status (*ping)(const std::string& uri, int32_t timeoutMs);
  dbquery::MongoNames (*databaseNames)(const std::string& uri, int32_t timeoutMs);
  dbquery::MongoNames (*collectionNames)(const std::string& uri, const std::string& db, int32_t timeoutMs);
  // Up to `limit` documents of a collection, each as relaxed Extended JSON.
  dbquery::MongoNames (*findDocuments)(const std::string& uri, const std::string& db, const std::string& collection,
                                       int64_t limit, int32_t timeoutMs);
  pellmor::Expected<int64_t> (*estimatedCount)(const std::string& uri, const std::string& db,
                                               const std::string& collection, int32_t timeoutMs);
  pellmor::Expected<std::string> (*documentText)(const uint8_t* data, size_t size);
};

// The module's one exported symbol. Test programs link the client in, and the program then uses
// that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorMongoModule* pellmor_mongo_module();

namespace dbquery {

// The client, the module opened on the first call (thread-safe, once); an error (in the user's
// words) when the module is missing, does not load or is of another build.
[[nodiscard]] pellmor::Expected<const PellmorMongoModule*> MongoClient();

}  // namespace dbquery
