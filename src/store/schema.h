#pragma once
// The table batch and the index list of the store.
namespace store::schema {

extern const char* const kTables;
extern const char* const kIndexes[10];
inline constexpr int kUserVersion = 2;

}  // namespace store::schema
