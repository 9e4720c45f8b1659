// File names of a store under its root: the ID itself, or, for IDs that
// cannot be file names (special characters, ".", "..", NUL, too long,
// ending in ".crc", or the folder's own name), the MD5 of the ID inside
// the "specialCharacter" folder. Pure functions but for the folder,
// created when missing; safe from any thread.
#pragma once

#include <string>

namespace tessel {

inline constexpr const char* kSpecialCharacterDirectoryName = "specialCharacter";
inline constexpr const char* kCrcSuffix = ".crc";

// Whether the ID must go to the MD5-named form.
bool needsEncodedName(const std::string& id);
// The data file's path under `root`; creates the folder when needed.
std::string mappedKVPathWithID(const std::string& id, const std::string& root);
std::string crcPathWithID(const std::string& dataPath);

}  // namespace tessel
