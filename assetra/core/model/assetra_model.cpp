/*
 * Joins the home directory with the stored relative paths to give a resource's full paths, and
 * supplies the plain answers for a record without sub-files or diffs.
 */
#include "assetra/core/model/assetra_model.h"

AssetraSubResModel::AssetraSubResModel() = default;
AssetraSubResModel::AssetraSubResModel(const AssetraSubResModel&) = default;
AssetraSubResModel& AssetraSubResModel::operator=(const AssetraSubResModel&) = default;
AssetraSubResModel::~AssetraSubResModel() = default;

IAssetraModel::~IAssetraModel() = default;

AssetraModel::AssetraModel() = default;
AssetraModel::AssetraModel(const AssetraModel&) = default;
AssetraModel& AssetraModel::operator=(const AssetraModel&) = default;
AssetraModel::~AssetraModel() = default;

std::string AssetraModel::getLocalPath() { return fullPath(relativeLocalPath); }

std::string AssetraModel::getSourceLocalPath() { return fullPath(sourceRelativeLocalPath); }

std::string AssetraModel::fullPath(std::string relativePath) {
  // No path yields an empty text, not the bare home directory. Otherwise the separator must
  // already be in one part: "/data/" and "res" give "/data/res", but "/data" and "res" give
  // "/datares".
  if (relativePath.empty()) return std::string();
  return homeDirectory + relativePath;
}

std::string AssetraModel::description() {
  return "id=" + id + ", version=" + std::to_string(version) + ", path=" + getLocalPath();
}

// Not virtual: a call through an AssetraModel pointer lands here and gives null, even when the
// object is an AssetraConfigItem.
std::shared_ptr<AssetraSubResModel> AssetraModel::subResModelWithName(std::string) {
  return nullptr;
}

uint64_t AssetraModel::diffSizeForResVersion(int) { return 0; }
