// StoreWriteBatch: a store that can keep one exclusive hold over a series
// of writes. The data manager writes an applied response in one batch when
// its store offers one, so the series costs one lock instead of one per
// write and other processes wait for the whole series. The default
// key-value adapter offers it; an injected store is written call by call,
// as it always was (its lock() may not be re-entrant with its setters).
//
// Begin and end come in pairs on one thread; the store's other calls,
// from any thread, keep working in between.
#pragma once

#include "konfa/core/kv_storage_protocol.h"

namespace konfa {

class IStoreWriteBatch {
 public:
  virtual void BeginWriteBatch() = 0;
  virtual void EndWriteBatch() = 0;

 protected:
  ~IStoreWriteBatch() = default;
};

// Holds a batch over `store` for a scope when the store offers one.
class ScopedStoreWriteBatch {
 public:
  explicit ScopedStoreWriteBatch(VANTKVStorageProtocol& store)
      : batch_(dynamic_cast<IStoreWriteBatch*>(&store)) {
    if (batch_ != nullptr) batch_->BeginWriteBatch();
  }
  ~ScopedStoreWriteBatch() {
    if (batch_ != nullptr) batch_->EndWriteBatch();
  }
  ScopedStoreWriteBatch(const ScopedStoreWriteBatch&) = delete;
  ScopedStoreWriteBatch& operator=(const ScopedStoreWriteBatch&) = delete;

 private:
  IStoreWriteBatch* const batch_;
};

}  // namespace konfa
