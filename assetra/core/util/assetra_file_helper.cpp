/*
 * Wraps std::filesystem and the platform layer so that most failures become a log line and a plain
 * return value. The two removal methods share existsLogged, which separates a missing path from
 * one that could not be examined. removeFileAtPath handles single files and links itself and hands
 * real directories to removeFolder.
 */
#include "assetra/core/util/assetra_file_helper.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/util/assetra_util.h"
#include "platform/file_status.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

// Whether something (a link included) is at the path; false with the
// logged reason when the test itself fails.
bool existsLogged(const std::string& path, const char* function, bool* exists) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(platform::utf8ToWidePath(path), error);
  // A missing path may set the error code as well, so the type is tested too: absence is an answer
  // here, not a failure.
  if (error && status.type() != fs::file_type::not_found) {
    ASSETRA_LOG(4, function, "Error checking file or directory existence: " + error.message());
    return false;
  }
  *exists = fs::exists(status);
  return true;
}

}  // namespace

std::vector<std::string> AssetraFileHelper::contentsOfDirectory(const std::string& path) {
  std::vector<std::string> names;
  // The iterator leaves out "." and "..", so an empty result means an empty directory.
  for (const fs::directory_entry& entry : fs::directory_iterator(platform::utf8ToWidePath(path))) {
    names.push_back(platform::widePathToUtf8(entry.path().filename().string()));
  }
  return names;
}

bool AssetraFileHelper::createDirectory(std::string path) {
  return ensureDirectoryExist(std::move(path), true);
}

bool AssetraFileHelper::ensureDirectoryExist(std::string path, bool isDirectory) {
  // With isDirectory false, "a/b/c" gives "a/b". A trailing slash changes the outcome: "a/b/" also
  // gives "a/b", which is the path itself.
  const std::string wanted = isDirectory ? path : fs::path(path).parent_path().string();
  std::string reason;
  if (platform::MakeDirectories(wanted, &reason)) return true;
  ASSETRA_LOG(4, "AssetraFileHelper::ensureDirectoryExist",
              "Error : 无法创建目录 " + path + " - " + reason);
  return false;
}

int64_t AssetraFileHelper::fileModifyTimeAtPath(std::string path) {
  return AssetraUtil::fileModifiyDateAtPath(path);
}

std::string AssetraFileHelper::homeDirectory() {
  // Initialised once, even when several threads arrive together; later changes to the variable are
  // not seen.
  static const std::string home = [] {
    const char* value = std::getenv("HOME");
    return value != nullptr ? std::string(value) : std::string();
  }();
  return home;
}

// A path that is already gone gives false and an error line, so callers that expect this should
// test for it first.
bool AssetraFileHelper::removeFileAtPath(std::string path) {
  if (path.empty()) return false;
  bool exists = false;
  if (!existsLogged(path, "AssetraFileHelper::removeFileAtPath", &exists)) return false;
  if (!exists) {
    ASSETRA_LOG(4, "AssetraFileHelper::removeFileAtPath", "File or directory does not exist: " + path);
    return false;
  }
  // The link's own status is read, so a link to a directory is not taken for one and only the link
  // is removed below. This overload throws when the status cannot be read.
  if (fs::is_directory(fs::symlink_status(platform::utf8ToWidePath(path)))) {
    return removeFolder(path);
  }
  ASSETRA_LOG(2, "AssetraFileHelper::removeFileAtPath", "delete file:" + path);
  std::error_code error;
  // Also false, with error code 0, when the path vanished after the check above.
  if (fs::remove(platform::utf8ToWidePath(path), error)) return true;
  ASSETRA_LOG(4, "AssetraFileHelper::removeFileAtPath",
              "delete file fail:" + path + ", error code: " + std::to_string(error.value()) +
                  ", error msg: " + error.message());
  return false;
}

bool AssetraFileHelper::removeFolder(std::string path) {
  if (path.empty()) return false;
  bool exists = false;
  if (!existsLogged(path, "AssetraFileHelper::removeFolder", &exists)) return false;
  if (!exists) {
    ASSETRA_LOG(4, "AssetraFileHelper::removeFolder", "Error: Folder does not exist: " + path);
    return false;
  }
  try {
    // Not atomic: entries deleted before an error stay deleted. The count is ignored, so a tree
    // that vanished meanwhile still gives true.
    fs::remove_all(platform::utf8ToWidePath(path));
    return true;
  } catch (const fs::filesystem_error& e) {
    ASSETRA_LOG(4, "AssetraFileHelper::removeFolder", std::string("Filesystem error: ") + e.what());
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, "AssetraFileHelper::removeFolder", std::string("General error: ") + e.what());
  }
  return false;
}
