// The text form in which a store keeps one configuration entry: compact
// JSON (no white space, members in ascending key order) and one final
// line feed. The test store double and the key-value adapter over Tessel
// both use it, so what one writes the other reads. Stateless, thread-safe.
#pragma once

#include <string>

#include "konfa/core/konfa_types.h"

namespace konfa {

// {"bizContent":{"zel":{"conditionID":..,"expData":..}},"debugInfo":..,
//  "key":..,"op":..,"report":{"hitSubTaskID":..},"value":..}\n
std::string EncodeStoredConfig(const Config& entry);

// Reads the text back with the same member rules as a pull response's
// entries. False (with `entry` partly filled: discard it) when the text
// is not JSON, not an object, or a member has the wrong type. Never throws.
bool DecodeStoredConfig(const std::string& text, Config& entry);

}  // namespace konfa
