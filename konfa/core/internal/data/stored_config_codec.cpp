#include "konfa/core/internal/data/stored_config_codec.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <string>

#include "konfa/core/internal/net/protocol_decode.h"

namespace konfa {
namespace {

// Printable ASCII, which JsonCpp writes as it is but for the quote and the
// backslash, appended quoted in one pass. False, with nothing appended,
// for any other text.
bool AppendQuotedAscii(const std::string& text, std::string& out) {
  const size_t mark = out.size();
  out += '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* at = run; at != end; ++at) {
    const char c = *at;
    if (c < 0x20 || c > 0x7e) {
      out.resize(mark);
      return false;
    }
    if (c == '"' || c == '\\') {
      out.append(run, at);
      out += '\\';
      run = at;
    }
  }
  out.append(run, end);
  out += '"';
  return true;
}

// A string as JsonCpp's writers quote it. valueToQuotedString stops at the
// first zero byte; a text holding one goes through a writer, which quotes
// the whole string.
void AppendQuoted(const std::string& text, std::string& out) {
  if (AppendQuotedAscii(text, out)) return;
  if (text.find('\0') == std::string::npos) {
    out += Json::valueToQuotedString(text.c_str());
    return;
  }
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  out += writer.write(Json::Value(text));
}

// A member name and its colon. Names are the records' own key names, plain
// identifiers that need no escaping.
void AppendName(const std::string& name, std::string& out) {
  out += '"';
  out += name;
  out += "\":";
}

void AppendString(const JsonProperty<std::string>& property, std::string& out) {
  AppendName(property.key(), out);
  AppendQuoted(property.value, out);
}

}  // namespace

std::string EncodeStoredConfig(const Config& entry) {
  // What a JsonCpp object of these members gives through the fast writer
  // (members in byte order of their names, no white space, a final line
  // feed), written directly: building the object costs many times more.
  const KonfaZelContent& zel = entry.bizContent.value.zel.value;
  const Report& report = entry.report.value;
  std::string out;
  out.reserve(160 + entry.key.value.size() + entry.value.value.size() +
              entry.debugInfo.value.size() + report.hitSubTaskID.value.size() +
              zel.conditionID.value.size() + zel.expData.value.size());
  out += '{';
  AppendName(entry.bizContent.key(), out);
  out += '{';
  AppendName(entry.bizContent.value.zel.key(), out);
  out += '{';
  AppendString(zel.conditionID, out);
  out += ',';
  AppendString(zel.expData, out);
  out += "}},";
  AppendString(entry.debugInfo, out);
  out += ',';
  AppendString(entry.key, out);
  out += ',';
  AppendName(entry.op.key(), out);
  out += std::to_string(entry.op.value);
  out += ',';
  AppendName(entry.report.key(), out);
  out += '{';
  AppendString(report.hitSubTaskID, out);
  out += "},";
  AppendString(entry.value, out);
  out += "}\n";
  return out;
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
