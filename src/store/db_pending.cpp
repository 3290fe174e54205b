// Store steps whose modules are not in place yet; each is replaced by its module's own file.
#include "store/db.h"

namespace store {

Status DB::seedBuiltInCommands() { return {}; }

}  // namespace store
