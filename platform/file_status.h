// What the file system says about one path (kind and modification time),
// and directory creation with private permissions. Stateless; safe from
// any thread. Paths are UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileStatus {
  bool is_directory = false;
  bool is_regular = false;
  int64_t modify_time = 0;  // seconds since 1970-01-01 UTC
};

// Examines the path, following links. False when it cannot be examined
// (missing, access denied); *out is then left unchanged.
bool QueryFileStatus(const std::string& path, FileStatus* out);

// Creates the directory and every missing parent, each new one private to
// the user (0700). An existing directory counts as success. On failure
// answers false and puts the system's reason into *error.
bool MakeDirectories(const std::string& path, std::string* error);

}  // namespace platform
