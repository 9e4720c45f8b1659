#include "tessel/tessel_paths.h"

#include <cstring>

#include "platform/path.h"
#include "tessel/memory_file.h"
#include "tessel/tessel_md5.h"

namespace tessel {

namespace {

// The meta file adds ".crc" to a name that may be 255 bytes at most.
constexpr size_t kMaxPlainNameLength = 251;

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

bool needsEncodedName(const std::string& id) {
  if (id.find_first_of(std::string("\\/:*?\"<>|\0", 10)) != std::string::npos) return true;
  return id == "." || id == ".." || id.size() > kMaxPlainNameLength || endsWith(id, kCrcSuffix) ||
         id == kSpecialCharacterDirectoryName;
}

std::string mappedKVPathWithID(const std::string& id, const std::string& root) {
  if (!needsEncodedName(id)) return root + platform::kPathSeparator + id;
  const std::string folder = root + platform::kPathSeparator + kSpecialCharacterDirectoryName;
  // Made whenever it is missing: each client has its own root, and a
  // folder removed meanwhile must come back.
  if (!isFileExist(folder)) mkPath(folder);
  return folder + platform::kPathSeparator + md5Hex(id);
}

std::string crcPathWithID(const std::string& dataPath) { return dataPath + kCrcSuffix; }

}  // namespace tessel
