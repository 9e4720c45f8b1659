/*
 * Turns one resource's JSON object into a record and back. The constructor parses the text, then
 * passes each key through a small reader that checks the value's kind, so a bad value costs one
 * field and not the record. toJsonString writes the same keys from the same fields; a new field
 * needs a line in both places to survive a round trip. homeDirectory has no line in either, so it
 * must be set separately before the path setters, getLocalPath or subResModelWithName can work
 * with full paths.
 */
#include "assetra/core/model/assetra_config_item.h"

#include <iostream>
#include <sstream>

#include <json/json.h>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "platform/path.h"

namespace keys = assetra_constants::json_keys;

namespace {

// Gives null for an absent key and inserts nothing. The pointer aims into root, so it is good only
// while root lives unchanged.
const Json::Value* member(const Json::Value& root, const char* key) {
  return root.find(key, key + std::char_traits<char>::length(key));
}

// The reading rules of the record's schema; each leaves the field alone
// when the value has another kind.
void readText(const Json::Value& root, const char* key, std::string* field) {
  const Json::Value* value = member(root, key);
  if (value != nullptr && value->isString()) *field = value->asString();
}

// Any whole number within 64 bits; the field keeps its low 32 bits.
void readNumber(const Json::Value& root, const char* key, int32_t* field) {
  const Json::Value* value = member(root, key);
  if (value == nullptr || !value->isIntegral()) return;
  // Only values above the signed 64-bit maximum take the unsigned read. The cut to 32 bits then
  // wraps: 4294967297 becomes 1 and 4294967295 becomes -1. A real such as 3.0 counts as integral;
  // 3.5 has already been turned away.
  const uint64_t bits = value->isInt64() ? static_cast<uint64_t>(value->asInt64()) : value->asUInt64();
  *field = static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// Unlike readNumber, this ignores a value outside the int range instead of wrapping it: 4294967297
// leaves the field as it was.
void readStrictNumber(const Json::Value& root, const char* key, int32_t* field) {
  const Json::Value* value = member(root, key);
  if (value != nullptr && value->isInt()) *field = value->asInt();
}

void readFlag(const Json::Value& root, const char* key, bool* field) {
  const Json::Value* value = member(root, key);
  if (value != nullptr && value->isBool()) *field = value->asBool();
}

void readMap(const Json::Value& root, const char* key, std::map<std::string, std::string>* field) {
  const Json::Value* value = member(root, key);
  if (value == nullptr) return;
  // Cleared as soon as the key exists, before the kind is checked: a null or a text under the key
  // empties the map, while an absent key keeps it.
  field->clear();
  if (!value->isObject()) return;
  for (auto it = value->begin(); it != value->end(); ++it) {
    // An entry whose value is not a string is dropped alone; the others still load.
    if (it->isString()) (*field)[it.name()] = it->asString();
  }
}

// Elements become texts; nested arrays and objects are skipped.
void readList(const Json::Value& root, const char* key, std::vector<std::string>* field) {
  const Json::Value* value = member(root, key);
  if (value == nullptr) return;
  field->clear();
  // An object is accepted as well: its values are taken in key order and its names are lost.
  if (!value->isArray() && !value->isObject()) return;
  for (const Json::Value& element : *value) {
    // A null keeps its place as an empty text, so the elements "a", null, 7 and a nested array
    // read as "a", "" and "7".
    if (element.isNull()) {
      field->emplace_back();
    } else if (element.isString() || element.isNumeric() || element.isBool()) {
      field->push_back(element.asString());
    }
  }
}

}  // namespace

AssetraConfigItem::AssetraConfigItem() = default;
AssetraConfigItem::AssetraConfigItem(const AssetraConfigItem&) = default;
AssetraConfigItem& AssetraConfigItem::operator=(const AssetraConfigItem&) = default;
AssetraConfigItem::~AssetraConfigItem() = default;

AssetraConfigItem::AssetraConfigItem(std::string json) {
  Json::Value root;
  std::string errors;
  // jsoncpp reports syntax errors through the return value but throws when nesting passes its
  // stack limit; the catch gives both the same outcome, a record with its defaults.
  try {
    Json::CharReaderBuilder builder;
    std::istringstream stream(json);
    if (!Json::parseFromStream(builder, stream, &root, &errors)) {
      std::cerr << "Failed to parse JSON: " << errors << std::endl;
      return;
    }
  } catch (const std::exception& e) {
    std::cerr << "Failed to parse JSON: " << e.what() << std::endl;
    return;
  }
  // A bare array or number also parses, but member() needs an object: find throws on other kinds,
  // and the reads below stand outside the try block.
  if (!root.isObject()) {
    std::cerr << "Failed to parse JSON: root is not an object" << std::endl;
    return;
  }
  readText(root, keys::kId, &id);
  readText(root, keys::kTaskId, &taskId);
  readNumber(root, keys::kVersion, &version);
  readNumber(root, keys::kResVer, &resVer);
  readNumber(root, keys::kSize, &size);
  readText(root, keys::kMd5, &md5);
  readText(root, keys::kDownloadUrl, &downloadUrl);
  readText(root, keys::kCompOrigFileDownUrl, &compOrigFileDownUrl);
  readText(root, keys::kCompressSize, &compressSize);
  readNumber(root, keys::kAutoDownload, &autoDownload);
  readNumber(root, keys::kClose, &close);
  readNumber(root, keys::kForbidMobileNetAutoDownload, &forbidMobileNetAutoDownload);
  readText(root, keys::kAppMinVer, &appMinVer);
  readText(root, keys::kAppMaxVer, &appMaxVer);
  readText(root, keys::kRelativeLocalPath, &relativeLocalPath);
  readText(root, keys::kSourceRelativeLocalPath, &sourceRelativeLocalPath);
  readMap(root, keys::kInnerMd5, &innerMd5);
  readText(root, keys::kFileExtra, &fileExtra);
  readNumber(root, keys::kIsEncrypted, &isEncrypted);
  readText(root, keys::kSecretKey, &secretKey);
  readText(root, keys::kSecretMd5, &secretMd5);
  readList(root, keys::kSubFiles, &subFiles);
  readNumber(root, keys::kForceUpdate, &forceUpdate);
  readNumber(root, keys::kNoNeedUnZip, &noNeedUnZip);
  readStrictNumber(root, keys::kDownloadOrder, &downloadOrder);
  // This text goes to configTimestamp; the inherited integer timestamp is not filled from JSON.
  readText(root, keys::kTimestamp, &configTimestamp);
  readText(root, keys::kCdnId, &cdnId);
  readText(root, keys::kIsUnzippedBuiltInSource, &unzippedBuiltInSource);
  readText(root, keys::kIsPresetResource, &presetResource);
  readFlag(root, keys::kAllowAssetDowngrade, &allowAssetDowngrade);
}

std::string AssetraConfigItem::description() {
  return "id=" + id + "_version=" + std::to_string(version) + "_taskId=" + taskId;
}

std::string AssetraConfigItem::identifier() {
  // Invalid records all share this one text, so it cannot tell them apart.
  if (!isVaild()) return "unknow_unknow";
  return id + "_" + std::to_string(version);
}

// md5 is required of encrypted records too, although assetraPackageMd5 then picks secretMd5.
bool AssetraConfigItem::isVaild() { return !id.empty() && !md5.empty() && !downloadUrl.empty(); }

bool AssetraConfigItem::isBigRes() { return !subFiles.empty(); }

bool AssetraConfigItem::isUnzippedBuiltInSource() { return false; }

int AssetraConfigItem::isPresetResource() { return 0; }

void AssetraConfigItem::setRelativeLocalPathWithFullPath(std::string fullPath) {
  // With homeDirectory "/data/", "/data/res/a" is stored as "res/a", which fullPath() joins up
  // again. When nothing is found, erase receives npos and throws before the assignment. An empty
  // homeDirectory matches at 0 and removes nothing, so the whole path is stored.
  relativeLocalPath = fullPath.erase(fullPath.find(homeDirectory), homeDirectory.size());
}

void AssetraConfigItem::setSourceRelativeLocalPathWithFullPath(std::string fullPath) {
  sourceRelativeLocalPath = fullPath.erase(fullPath.find(homeDirectory), homeDirectory.size());
}

std::string AssetraConfigItem::toJsonString() {
  Json::Value root(Json::objectValue);
  root[keys::kId] = id;
  root[keys::kTaskId] = taskId;
  root[keys::kVersion] = version;
  root[keys::kResVer] = resVer;
  root[keys::kSize] = size;
  root[keys::kMd5] = md5;
  root[keys::kDownloadUrl] = downloadUrl;
  root[keys::kCompOrigFileDownUrl] = compOrigFileDownUrl;
  root[keys::kCompressSize] = compressSize;
  root[keys::kAutoDownload] = autoDownload;
  root[keys::kClose] = close;
  root[keys::kForbidMobileNetAutoDownload] = forbidMobileNetAutoDownload;
  root[keys::kAppMinVer] = appMinVer;
  root[keys::kAppMaxVer] = appMaxVer;
  root[keys::kRelativeLocalPath] = relativeLocalPath;
  root[keys::kSourceRelativeLocalPath] = sourceRelativeLocalPath;
  // Starts as null and turns into an object at the first insertion, so an empty map is written as
  // null, which readMap reads back as empty.
  Json::Value inner(Json::nullValue);
  for (const auto& [name, digest] : innerMd5) inner[name] = digest;
  root[keys::kInnerMd5] = inner;
  root[keys::kFileExtra] = fileExtra;
  root[keys::kIsEncrypted] = isEncrypted;
  // The key becomes part of the returned text, so that text must stay out of the logs;
  // description() is the one for log lines.
  root[keys::kSecretKey] = secretKey;
  root[keys::kSecretMd5] = secretMd5;
  // Starts as an array, so a record without sub-files writes an empty array rather than null.
  Json::Value files(Json::arrayValue);
  for (const std::string& file : subFiles) files.append(file);
  root[keys::kSubFiles] = files;
  root[keys::kForceUpdate] = forceUpdate;
  root[keys::kNoNeedUnZip] = noNeedUnZip;
  root[keys::kDownloadOrder] = downloadOrder;
  root[keys::kTimestamp] = configTimestamp;
  root[keys::kCdnId] = cdnId;
  root[keys::kIsUnzippedBuiltInSource] = unzippedBuiltInSource;
  root[keys::kIsPresetResource] = presetResource;
  root[keys::kAllowAssetDowngrade] = allowAssetDowngrade;
  // The record keeps no diff lists; readers ignore both keys.
  root[keys::kDiffInfoList] = Json::Value(Json::arrayValue);
  root[keys::kBigResDiffInfoList] = Json::Value(Json::arrayValue);
  Json::StreamWriterBuilder writer;
  return Json::writeString(writer, root);
}

std::shared_ptr<AssetraSubResModel> AssetraConfigItem::subResModelWithName(std::string name) {
  if (subFiles.empty()) return nullptr;
  bool listed = false;
  for (const std::string& file : subFiles) {
    if (file == name) listed = true;
  }
  std::string relative;
  // The name must equal an entry of subFiles exactly before it is normalised, and the path below
  // is built from the normalised text. With local path "/data/res", a sub-file normalised to
  // "a.png" gets "/data/res/a.png".
  if (!listed || !AssetraPathRules::normalizeRelativePath(name, &relative)) return nullptr;
  auto model = std::make_shared<AssetraSubResModel>();
  model->localPath = getLocalPath() + platform::kPathSeparatorText + relative;
  return model;
}
