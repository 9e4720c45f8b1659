#include "konfa/c_api/kn_listener_chain.h"

#include <algorithm>
#include <utility>

#include "konfa/c_api/kn_records.h"
#include "konfa/core/internal/util/log.h"

namespace konfa {

void KNListenerChain::Add(const KNEventListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_) return;
  entries_.push_back(listener);
}

void KNListenerChain::Remove(const KNEventListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = std::find(entries_.begin(), entries_.end(), listener);
  if (found == entries_.end()) return;
  if (walks_ > 0) {
    *found = nullptr;
  } else {
    entries_.erase(found);
  }
}

void KNListenerChain::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closed_ = true;
  entries_.clear();
}

bool KNListenerChain::IsClosed() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return closed_;
}

size_t KNListenerChain::Size() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto* entry) { return entry; }));
}

void KNListenerChain::EndWalk() {
  if (--walks_ > 0) return;
  std::erase(entries_, nullptr);
}

KNDataChangeListener::KNDataChangeListener(std::shared_ptr<KNListenerChain> chain)
    : chain_(std::move(chain)) {}

void KNDataChangeListener::OnDataAdd(std::string key, KonfaData data) {
  chain_->ForEach([&](const KNEventListener& listener) {
    if (!listener.on_data_add) return;
    KNData* record = NewKNData(data);
    if (record == nullptr) {
      KONFA_LOGE("no memory for the item of %s", key);
      return;
    }
    listener.on_data_add(key.c_str(), record, listener.add_user_data);
  });
}

void KNDataChangeListener::OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) {
  chain_->ForEach([&](const KNEventListener& listener) {
    if (!listener.on_data_change) return;
    KNData* old_record = NewKNData(old_data);
    KNData* new_record = NewKNData(new_data);
    if (old_record == nullptr || new_record == nullptr) {
      FreeKNData(old_record);
      FreeKNData(new_record);
      KONFA_LOGE("no memory for the items of %s", key);
      return;
    }
    listener.on_data_change(key.c_str(), old_record, new_record, listener.change_user_data);
  });
}

void KNDataChangeListener::OnDataDelete(std::string key) {
  chain_->ForEach([&](const KNEventListener& listener) {
    if (listener.on_data_delete) listener.on_data_delete(key.c_str(), listener.delete_user_data);
  });
}

void KNDataChangeListener::OnBizDataUpdate(const std::string& biz_data) {
  chain_->ForEach([&](const KNEventListener& listener) {
    if (listener.on_biz_data_update) {
      listener.on_biz_data_update(biz_data.c_str(), listener.update_user_data);
    }
  });
}

void KNDataChangeListener::OnAllDataUpdated() {
  chain_->ForEach([](const KNEventListener& listener) {
    if (listener.on_all_data_updated) listener.on_all_data_updated(listener.update_user_data);
  });
}

KNLocalDataInitListener::KNLocalDataInitListener(std::shared_ptr<KNListenerChain> chain)
    : chain_(std::move(chain)) {}

void KNLocalDataInitListener::OnLocalDataInitComplete(int code) {
  chain_->ForEach([code](const KNEventListener& listener) {
    if (listener.on_local_data_init) listener.on_local_data_init(code, listener.init_user_data);
  });
}

}  // namespace konfa
