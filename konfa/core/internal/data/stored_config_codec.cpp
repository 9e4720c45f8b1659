#include "konfa/core/internal/data/stored_config_codec.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

#include "konfa/core/internal/net/protocol_decode.h"

namespace konfa {

std::string EncodeStoredConfig(const Config& entry) {
  Json::Value root(Json::objectValue);
  const KonfaZelContent& zel = entry.bizContent.value.zel.value;
  Json::Value& zel_object = root[entry.bizContent.key()][entry.bizContent.value.zel.key()];
  zel_object[zel.conditionID.key()] = zel.conditionID.value;
  zel_object[zel.expData.key()] = zel.expData.value;
  root[entry.debugInfo.key()] = entry.debugInfo.value;
  root[entry.key.key()] = entry.key.value;
  root[entry.op.key()] = entry.op.value;
  const Report& report = entry.report.value;
  root[entry.report.key()][report.hitSubTaskID.key()] = report.hitSubTaskID.value;
  root[entry.value.key()] = entry.value.value;
  // Objects keep their members in key order; the fast writer adds the
  // final line feed.
  Json::FastWriter writer;
  return writer.write(root);
}

bool DecodeStoredConfig(const std::string& text, Config& entry) {
  try {
    // Making a reader costs more than parsing a small entry; each thread
    // keeps its own (a reader is not safe to share).
    static const Json::CharReaderBuilder builder;
    thread_local const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
    if (!root.isObject()) return false;
    return DecodeKonfaConfig(root, entry);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace konfa
