#include "assetra/native/holder_impl.h"

#include "assetra/core/assetra.h"

void releaseAssetraInstanceHolder(HolderImpl* holder) noexcept { delete holder; }

std::shared_ptr<Assetra> getAssetraFromHolder(const HolderImpl* holder,
                                              AssetraCRecordPtr<AssetraModelC>& failure) {
  const char* why = nullptr;
  if (holder == nullptr) {
    why = assetra_native::kHandleNullMessage;
  } else if (holder->released) {
    why = assetra_native::kHandleReleasedMessage;
  } else if (!holder->instance) {
    why = assetra_native::kHandleEmptyMessage;
  } else {
    return holder->instance;
  }
  failure = AssetraCRecords::errorModelRecord(AssetraNativeErrorUnresolvedHandle, why);
  return nullptr;
}
