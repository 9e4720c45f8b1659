// Conversions between the flat C interface's records and the
// configuration client's types. Records handed out come from the C heap
// (malloc/strdup) and are the receiver's to free; on allocation failure
// nothing is handed out and nothing leaks. Thread-safe.
#pragma once

#include <string>

#include "konfa/core/konfa_interfaces.h"
#include "konfa/core/konfa_types.h"
#include "konfa/konfa_c_api.h"

namespace konfa {

// A null string reads as the empty string.
std::string TextOf(const char* text);

// A default KonfaConfig with every field the record carries copied over;
// the maps and the scene ids come from their JSON texts.
KonfaConfig ToKonfaConfig(const KNConfig& config);
KonfaZelBizSettings ToKonfaZelBizSettings(const KNZelBizSettings& settings);

// A new record with every string duplicated (never null); null when
// memory runs out.
KNData* NewKNData(const KonfaData& data);
// A new map of the items in key order (entries without an item left out);
// null when memory runs out.
KNDataMap* NewKNDataMap(const KonfaDataMap& items);

// Frees what NewKNData and NewKNDataMap made (for the library's own
// clean-up and tests; hosts call free on each part).
void FreeKNData(KNData* data);
void FreeKNDataMap(KNDataMap* map);

}  // namespace konfa
