// Static file-system operations of the resource client: listing, making
// and removing directories, modification times and the home directory.
// Failures are logged and answered with false or 0; only listing (and a
// failed kind read while removing) throws std::filesystem::filesystem_error.
// Stateless apart from the home directory, which is read once per process;
// safe from any thread. Internal to the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AssetraFileHelper {
 public:
  // Names (last component only) of every entry directly inside the
  // directory, in no promised order. Throws when it cannot be listed.
  static std::vector<std::string> contentsOfDirectory(const std::string& path);
  // ensureDirectoryExist(path, true).
  static bool createDirectory(std::string path);
  // Makes the wanted directory (the path itself, or with isDirectory false
  // its parent) with every missing parent, new ones private to the user.
  // True when it exists afterwards.
  static bool ensureDirectoryExist(std::string path, bool isDirectory);
  // Seconds since 1970-01-01 UTC; 0 when the path cannot be examined.
  static int64_t fileModifyTimeAtPath(std::string path);
  // "HOME" as it was at the first call (empty when unset).
  static std::string homeDirectory();
  // Removes the file, or the directory with everything in it.
  static bool removeFileAtPath(std::string path);
  // Removes the directory tree (or a plain file); links are not followed.
  static bool removeFolder(std::string path);
};
