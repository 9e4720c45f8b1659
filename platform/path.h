// Path text conventions of the platform. Paths are UTF-8 strings with "/"
// between components; the native path type is what file calls take.
#pragma once

#include <string>

namespace platform {

inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparatorText = "/";

// The platform's native path text. On POSIX that is UTF-8 already.
using NativePath = std::string;

// Converts a UTF-8 path to the native path type (identity here).
inline NativePath utf8ToWidePath(const std::string& utf8) { return utf8; }

// Converts a native path back to UTF-8 (identity here).
inline std::string widePathToUtf8(const NativePath& native) { return native; }

}  // namespace platform
