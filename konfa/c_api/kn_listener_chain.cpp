#include "konfa/c_api/kn_listener_chain.h"

#include <utility>

#include "konfa/c_api/kn_records.h"
#include "konfa/core/internal/util/log.h"

namespace konfa {

void KNListenerChain::Add(const KNEventListener* listener) {
  if (listener != nullptr) entries_.Append(listener);
}

void KNListenerChain::Remove(const KNEventListener* listener) {
  if (listener == nullptr) return;
  entries_.RemoveFirst([listener](const KNEventListener* entry) { return entry == listener; });
}

void KNListenerChain::Close() { entries_.Close(); }

bool KNListenerChain::IsClosed() const { return entries_.IsClosed(); }

size_t KNListenerChain::Size() const { return entries_.Size(); }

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
