// The version text, set by the build (empty in development builds).
extern const char* const buildVersion;
const char* const buildVersion = PELLMOR_BUILD_VERSION;
