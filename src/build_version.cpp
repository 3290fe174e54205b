#include "build_version.h"

const char* const buildVersion = PELLMOR_VERSION_TEXT;
