#pragma once
// Fixed texts and sizes of the stored secret formats.
//
// The two legacy texts below are the inputs of the machine-bound keys that older versions sealed
// secrets with. Those values may still sit in users' stores and are opened by recomputing the key
// from exactly these bytes, so they can never change: a different byte here makes every such
// value unreadable. They are kept here, and nowhere else.
#include <cstddef>
#include <string_view>

namespace store::crypto_constants {

// Prefix hashed in front of the material of every machine-bound key (18 bytes).
inline constexpr std::string_view kLegacyKeyPrefix = "Harbyte|sealed|k2|";
// Material used when the host name is empty, and as the last candidate of all.
inline constexpr std::string_view kLegacyFallbackMaterial = "farpoint-vessel";

// Text formats: a sealed secret and a password-wrapped data key.
inline constexpr std::string_view kSealedPrefix = "TG1:";
inline constexpr std::string_view kWrappedPrefix = "WK1:";

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kWrapSaltSize = 16;
inline constexpr std::size_t kMinSaltSize = 8;
inline constexpr int kPbkdf2Iterations = 210000;

}  // namespace store::crypto_constants
