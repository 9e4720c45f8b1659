// Encoders of the outgoing wire records: the pull request as the JSON
// library's styled text (tab indentation, " : ", keys in byte order, a
// final line feed) and the event report as that text without line feeds.
// Stateless and thread-safe; no function throws. Failures log at ERROR
// (never any part of the record's values) and return false, leaving the
// output partly filled: callers discard it.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "konfa/core/internal/net/protocol_messages.h"

namespace konfa {

// Refuses ("Argument error") a request without appID or sign, or with a
// zero timestamp or pullType.
bool EncodeKonfaPullRequest(const KonfaPullRequest& request, std::string& json_text);
bool EncodeKonfaPullRequest(const KonfaPullRequest& request, Json::Value& root);

// "groupIDs" only for pull type 2, "keys" only for 3; false for type 0.
bool EncodeKonfaPullParams(const KonfaPullParams& params, int32_t pull_type, Json::Value& out);
bool EncodeKonfaProperties(const KonfaProperties& properties, Json::Value& out);
bool EncodeSystemBizParams(const KonfaSystemBizParams& params, Json::Value& out);

// Writes each pair whose key and value are both non-empty into `member`;
// a map with no such pair leaves it as it was (null when freshly made).
void EncodeStringMap(const StringMap& map, Json::Value& member);

// Refuses a report without app_id or sign, or without any update.
bool EncodeKonfaReportRequest(const KonfaReportRequest& request, std::string& json_text);

}  // namespace konfa
