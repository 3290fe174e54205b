#pragma once
#include "app/app.h"
#include "shell/registry.h"

namespace app {

// Every method the page may call, bound by name.
void BindApp(shell::Registry& registry, App& app);

}  // namespace app
