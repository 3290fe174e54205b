#pragma once
// The data key's life in the store: its plain form (setting dataCryptoKey, no program password)
// or its password-wrapped form (setting dataKeyWrap), unlocking and locking it in memory, and
// sealing every stored password under it (DB::ensureDataKey and DB::migrateEncryptSecrets live
// here as well).
#include <string_view>

#include "common/expected.h"
#include "store/db.h"

namespace store {

// Setting dataKeyWrap holds a wrapped data key.
[[nodiscard]] Expected<bool> HasWrappedDataKey(DB& db);
// Checks the program password, takes the data key into memory (unwrapping it, or wrapping a key
// that was never wrapped), drops the plain form and seals stored secrets. Without a program
// password it only makes sure a key is held.
[[nodiscard]] Status UnlockDataKey(DB& db, std::string_view password);
// Drops the key from memory when it is stored wrapped under a program password; an unprotected
// key stays held. A store that cannot be read is an error and the key stays as it is.
[[nodiscard]] Status LockDataKey(DB& db);
// Wraps the held key under a new program password and removes the plain form.
[[nodiscard]] Status ProtectDataKeyWithPassword(DB& db, std::string_view password);
// Stores the held key in plain form again and removes the wrapped one (the password is gone).
[[nodiscard]] Status UnprotectDataKeyAfterClearPassword(DB& db);
// Fails with the stored plain key's decoding error when opening the store would fail on it, so
// the open can stop before it writes anything. Reads only; a store without a settings table or
// without a plain key passes.
[[nodiscard]] Status CheckStoredDataKey(DB& db);

}  // namespace store
