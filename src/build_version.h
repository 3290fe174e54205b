#pragma once
// The version text the build links in (see cmake/version.cmake).
extern const char* const buildVersion;
