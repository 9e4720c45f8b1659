// The C event listener records of one service and the two adapters that
// deliver the client's events to them. The chain is shared: the adapters
// co-own it, so an event arriving after the service is gone finds it
// closed. One recursive mutex guards it and is held through delivery, so
// Remove and Close on other threads wait for a delivery in progress, while
// a callback may add or remove records on its own thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  void Remove(const KNEventListener* listener);
  // Empties the chain for good: later calls and events do nothing.
  void Close();
  bool IsClosed() const;
  size_t Size() const;

  // Calls `call` with each record that was in the chain when the walk
  // began and is still in it, in order, with the mutex held. Records added
  // during the walk wait for the next event.
  template <typename Call>
  void ForEach(const Call& call);

 private:
  // Taking out an entry while a walk runs leaves a hole; the outermost walk
  // closes the holes when it ends.
  void EndWalk();

  mutable std::recursive_mutex mutex_;
  std::vector<const KNEventListener*> entries_;
  int walks_ = 0;
  bool closed_ = false;
};

template <typename Call>
void KNListenerChain::ForEach(const Call& call) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_) return;
  struct WalkGuard {
    KNListenerChain& chain;
    ~WalkGuard() { chain.EndWalk(); }
  } guard{*this};
  ++walks_;
  const size_t end = entries_.size();
  for (size_t i = 0; i < end && i < entries_.size(); ++i) {
    if (const KNEventListener* listener = entries_[i]) call(*listener);
  }
}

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
