#include "konfa/core/internal/data/data_change_listeners.h"

#include <algorithm>

#include "konfa/core/internal/util/log_exceptions.h"

namespace konfa {

void DataChangeListeners::Add(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return entry->listener == listener; });
  if (it == entries_.end()) {
    entries_.push_back(std::make_shared<Entry>(listener));
    return;
  }
  // Keep the entry itself: calls in progress are counted on it.
  std::shared_ptr<Entry> entry = *it;
  entries_.erase(it);
  entries_.push_back(std::move(entry));
}

void DataChangeListeners::Remove(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return entry->listener == listener; });
  if (it == entries_.end()) return;
  std::shared_ptr<Entry> entry = *it;
  entries_.erase(it);
  entry->removed = true;
  call_ended_.wait(lock, [&] { return !BusyElsewhere(*entry); });
}

void DataChangeListeners::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : entries_) entry->removed = true;
  entries_.clear();
}

bool DataChangeListeners::BusyElsewhere(const Entry& entry) const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(entry.callers.begin(), entry.callers.end(),
                     [&](std::thread::id caller) { return caller != self; });
}

void DataChangeListeners::ForEach(const char* event,
                                  const std::function<void(IDataChangeListener&)>& call) {
  std::vector<std::shared_ptr<Entry>> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot = entries_;
  }
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& entry : snapshot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Removed since the snapshot: its remover may already have returned.
      if (entry->removed) continue;
      entry->callers.push_back(self);
    }
    KONFA_LOG_EXCEPTIONS(event, call(*entry->listener));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto& callers = entry->callers;
      callers.erase(std::find(callers.begin(), callers.end(), self));
    }
    call_ended_.notify_all();
  }
}

}  // namespace konfa
