// The C event listener records of one service and the two adapters that
// deliver the client's events to them. The chain is shared: the adapters
// co-own it, so an event arriving after the service is gone finds it
// closed. Delivery walks a snapshot of the chain with no lock held, so a
// host callback may block, call into the service or change the chain;
// Remove and Close wait for a delivery in progress to the records they
// take out on other threads (not for one on their own thread).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "konfa/core/internal/util/gated_list.h"
#include "konfa/core/konfa_interfaces.h"
#include "konfa/konfa_c_api.h"

namespace konfa {

class KNListenerChain {
 public:
  KNListenerChain() = default;
  KNListenerChain(const KNListenerChain&) = delete;
  KNListenerChain& operator=(const KNListenerChain&) = delete;

  // Appends the record; null, or a closed chain, ignored.
  void Add(const KNEventListener* listener);
  // Takes out the first entry of the record; nothing when none holds it.
  // Once it returns, that entry is not being called on another thread.
  void Remove(const KNEventListener* listener);
  // Empties the chain for good: later calls and events do nothing. Once it
  // returns, no record is being called on another thread.
  void Close();
  bool IsClosed() const;
  size_t Size() const;

  // Calls `call` with each record that was in the chain when the walk
  // began and is still in it, in order, with no lock held. Records added
  // during the walk wait for the next event.
  template <typename Call>
  void ForEach(const Call& call) {
    entries_.ForEach([&](const KNEventListener* listener) { call(*listener); });
  }

 private:
  GatedList<const KNEventListener*> entries_;
};

// Delivers data changes to the chain's records. Each add or change call
// gets new KNData records, made only for a callback that is set.
class KNDataChangeListener : public IDataChangeListener {
 public:
  explicit KNDataChangeListener(std::shared_ptr<KNListenerChain> chain);

  void OnDataAdd(std::string key, KonfaData data) override;
  void OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;
  void OnAllDataUpdated() override;

 private:
  const std::shared_ptr<KNListenerChain> chain_;
};

class KNLocalDataInitListener : public ILocalDataInitListener {
 public:
  explicit KNLocalDataInitListener(std::shared_ptr<KNListenerChain> chain);

  void OnLocalDataInitComplete(int code) override;

 private:
  const std::shared_ptr<KNListenerChain> chain_;
};

}  // namespace konfa
