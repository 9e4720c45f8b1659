// Decoders of the service's pull answer (already decrypted and inflated)
// into wire records, with strict member types. Stateless and thread-safe;
// no function throws on any input. Failures log at ERROR without any part
// of the JSON text (it carries item values) and return false, leaving the
// record partly filled: callers discard it. A bad configuration entry
// costs only that entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "konfa/core/internal/net/protocol_messages.h"

namespace konfa {

// An empty text fails silently; "msg" of a wrong type (null included)
// fails the whole response. "code" and "interval" are never read.
bool DecodeKonfaPullResponse(const std::string& text, KonfaPullResponse& response);

// Clears `configs`, then appends each element that decodes, in order.
// Always true.
bool DecodeKonfaConfigArray(const Json::Value& array, std::vector<Config>& configs);

bool DecodeKonfaConfig(const Json::Value& value, Config& config);
bool DecodeKonfaReport(const Json::Value& value, Report& report);
bool DecodeKonfaBizContent(const Json::Value& value, KonfaBizContent& content);
// Absent members keep the record's defaults.
bool DecodeKonfaPortalConfig(const Json::Value& value, KonfaPortalConfig& config);

// Reads the member named by the property's key from `object`: absent
// leaves the value and succeeds; present with the right type copies it;
// any other type (null included) fails, as does a non-object. int32 takes
// integers and reals (truncated) that fit 32 signed bits; string takes
// only strings.
bool DecodeJsonProperty(const Json::Value& object, JsonProperty<int32_t>& property);
bool DecodeJsonProperty(const Json::Value& object, JsonProperty<std::string>& property);

}  // namespace konfa
