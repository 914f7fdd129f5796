/*
 * Gives the program one place for its name, version, bundle identifier and window title.
 */
#pragma once

namespace tavrino {

inline constexpr const char* kProductName = "tavrino";
inline constexpr const char* kVersion = "0.1.3";
inline constexpr const char* kBundleId = "com.velmor.tavrino";
inline constexpr const char* kWindowTitle = "Tavrino ADE";

}  // namespace tavrino
