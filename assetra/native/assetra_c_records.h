// Conversions between the resource client's objects and the records of
// its flat C interface, both ways. A record built for the host is a C heap
// block, zero-filled, with every text and entry array a block of its own;
// it comes wrapped in an AssetraCRecordPtr, which frees all of it, so a
// caller either keeps the wrapper until a host callback returns or
// releases it to hand the record over. When memory runs out a conversion
// frees what it built and throws std::bad_alloc: nothing partial is handed
// out. Every conversion is a copy that takes no lock; call it from any
// thread on objects that no one changes meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/native/assetra_c_api.h"

// The error codes of the flat C interface's own failures, carried in
// AssetraModelC::errorCode with one of the static messages below.
enum AssetraNativeErrorCode : int32_t {
  AssetraNativeErrorUnresolvedHandle = 90000,
  AssetraNativeErrorResNotExist = 90001,
  AssetraNativeErrorModelNull = 90002,
};

namespace assetra_native {

inline constexpr char kHandleNullMessage[] = "resWithId error instance is NULL";
inline constexpr char kHandleReleasedMessage[] = "resWithId error instance is released";
inline constexpr char kHandleEmptyMessage[] = "resWithId error instance assetraPtr ois nullptr";
inline constexpr char kResNotExistMessage[] = "Res not exist";
inline constexpr char kModelNullMessage[] =
    "Assetra AssetraModel is null, Res not available. Pls check Assetra res config.";

}  // namespace assetra_native

// Frees a record built by AssetraCRecords with everything it holds, as a
// host would with free(); never the static errorMessage. Null is ignored.
struct AssetraCRecordDeleter {
  void operator()(AssetraModelC* record) const noexcept;
  void operator()(AssetraErrorC* record) const noexcept;
  void operator()(AssetraAppInfoC* record) const noexcept;
  void operator()(AssetraConfigItemC* record) const noexcept;
  void operator()(AssetraStringPairArrayC* list) const noexcept;
  void operator()(AssetraErrorMapC* list) const noexcept;
  void operator()(AssetraModelDictC* list) const noexcept;
  void operator()(AssetraConfigDictC* list) const noexcept;
};

template <typename Record>
using AssetraCRecordPtr = std::unique_ptr<Record, AssetraCRecordDeleter>;

class AssetraCRecords {
 public:
  using StringMap = std::map<std::string, std::string>;
  using ErrorMap = std::map<std::string, std::shared_ptr<AssetraError>>;
  using ModelMap = std::map<std::string, std::shared_ptr<AssetraModel>>;
  using ConfigMap = std::map<std::string, std::shared_ptr<AssetraConfigItem>>;

  // To the host. An empty model gives the 90002 error record (a
  // configuration record converts as its model part).
  static AssetraCRecordPtr<AssetraModelC> modelRecord(const std::shared_ptr<AssetraModel>& model);
  // REQUIRES: message has static storage; the record points at it.
  static AssetraCRecordPtr<AssetraModelC> errorModelRecord(int32_t code, const char* message);
  // Null for an empty error.
  static AssetraCRecordPtr<AssetraErrorC> errorRecord(const std::shared_ptr<AssetraError>& error);
  // Null for an empty identity.
  static AssetraCRecordPtr<AssetraAppInfoC> appInfoRecord(
      const std::shared_ptr<AssetraAppInfo>& info);
  // Null for an empty record.
  static AssetraCRecordPtr<AssetraConfigItemC> configItemRecord(
      const std::shared_ptr<AssetraConfigItem>& item);

  // The lists hold one entry per map entry, in the map's key order (byte
  // order: std::string compares its chars as unsigned). An empty model
  // becomes the 90002 error record; an empty error or item a null pointer.
  static AssetraCRecordPtr<AssetraStringPairArrayC> stringPairList(const StringMap& map);
  static AssetraCRecordPtr<AssetraErrorMapC> errorList(const ErrorMap& map);
  static AssetraCRecordPtr<AssetraModelDictC> modelList(const ModelMap& map);
  static AssetraCRecordPtr<AssetraConfigDictC> configList(const ConfigMap& map);

  // From the host. A null text reads as the empty text.
  static std::string text(const char* text);
  // Entries 0 to count - 1 in order, null entries skipped; empty for a
  // null list, null items or a count below 1.
  static std::vector<std::string> idList(const AssetraStringArrayC* list);
  // Entries in order, those with a null key or value skipped, a repeated
  // key replacing the earlier value; empty for a null list, null pairs or
  // a count below 1.
  static StringMap stringPairs(const AssetraStringPairArrayC* list);
};

// A list of ids handed to a host callback without copies: the record
// points at the list's own texts, so it is valid while both this view and
// the list live unchanged. Owned by the call that makes it; not copyable.
class AssetraStringArrayView {
 public:
  explicit AssetraStringArrayView(const std::vector<std::string>& ids);
  AssetraStringArrayView(const AssetraStringArrayView&) = delete;
  AssetraStringArrayView& operator=(const AssetraStringArrayView&) = delete;

  AssetraStringArrayC* record() { return &record_; }

 private:
  std::vector<const char*> items_;
  AssetraStringArrayC record_;
};
