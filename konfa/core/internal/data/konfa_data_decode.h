// Turning a configuration entry (a pull response's or a stored one) into
// the item the host reads. Used by the data manager's load and cache step
// and by the request manager's result list. Stateless and thread-safe;
// never throws. Failures log at ERROR naming the item's key, never its
// value (values can carry tokens).
#pragma once

#include <json/value.h>

#include "konfa/core/konfa_types.h"

namespace konfa {

// Copies the report, debug text and experiment data into `item`, then
// reads the entry's value text (the item value object). False for an
// empty or unparsable value text or a bad value object.
bool DecodeKonfaDataFromConfig(const Config& entry, KonfaData& item);

// What DecodeKonfaDataFromConfig gives for an entry whose value text is the
// one `decoded` was decoded from: the value members come from `decoded`
// instead of a second parse of the same text.
void DecodeKonfaDataWithValueOf(const Config& entry, const KonfaData& decoded, KonfaData& item);

// Reads the item value object: "config_value_type" (default 1),
// "config_value" (default empty), "switch_state" (default 0). False when
// `object` is not an object or a member has the wrong type or range.
bool DecodeKonfaDataFromJson(const Json::Value& object, KonfaData& item);

}  // namespace konfa
