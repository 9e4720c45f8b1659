// GatedList: the callees of one kind of event (listeners the client does
// not own), called from several threads through snapshots of the list,
// where taking an entry out is final: once the removal returns, the entry
// is never called again and no call into it is still running on another
// thread. The data manager's listener lists and the flat C interface's
// listener chain are built on it.
//
// Thread-safe. Its mutex is a leaf, never held while a callee runs or
// while a removal waits; callees may add and remove entries (their own
// included) from inside their calls, and a removal on the callee's own
// thread does not wait for that call.
// REQUIRES: whoever removes entries holds no lock that the callees take.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "konfa/core/internal/util/call_gate.h"

namespace konfa {

template <typename Item>
class GatedList {
 public:
  GatedList() = default;
  GatedList(const GatedList&) = delete;
  GatedList& operator=(const GatedList&) = delete;

  // Appends an entry; false, and nothing added, once closed.
  bool Append(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    entries_.push_back(std::make_shared<Entry>(std::move(item)));
    return true;
  }

  // Moves the first entry for which `same` holds to the end (its calls in
  // progress stay counted on it), or appends `item` when none does.
  template <typename Same>
  bool MoveToEnd(Item item, const Same& same) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return same(entry->item); });
    std::shared_ptr<Entry> entry;
    if (found == entries_.end()) {
      entry = std::make_shared<Entry>(std::move(item));
    } else {
      entry = std::move(*found);
      entries_.erase(found);
    }
    entries_.push_back(std::move(entry));
    return true;
  }

  // Takes out the first entry that matches, then waits for its calls on
  // other threads; false when none matched.
  template <typename Match>
  bool RemoveFirst(const Match& match) {
    std::shared_ptr<Entry> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const auto& entry) { return match(entry->item); });
      if (found == entries_.end()) return false;
      taken = std::move(*found);
      entries_.erase(found);
    }
    taken->gate.Close();
    return true;
  }

  // Takes out every entry that matches, then waits for their calls on
  // other threads.
  template <typename Match>
  void RemoveAll(const Match& match) {
    std::vector<std::shared_ptr<Entry>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto kept = std::stable_partition(
          entries_.begin(), entries_.end(), [&](const auto& entry) { return !match(entry->item); });
      taken.assign(std::make_move_iterator(kept), std::make_move_iterator(entries_.end()));
      entries_.erase(kept, entries_.end());
    }
    for (const auto& entry : taken) entry->gate.Close();
  }

  // Takes out every entry for good (later additions are refused), then
  // waits for their calls on other threads.
  void Close() {
    std::vector<std::shared_ptr<Entry>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      taken.swap(entries_);
    }
    for (const auto& entry : taken) entry->gate.Close();
  }

  bool IsClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

  // Calls `call(item)` for each entry that was listed when the walk began
  // and has not been taken out since, in order, with no lock held.
  // Entries added meanwhile wait for the next walk.
  template <typename Call>
  void ForEach(const Call& call) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      snapshot = entries_;
    }
    for (const auto& entry : snapshot) {
      if (const CallGate::Pass pass = entry->gate.Enter()) call(entry->item);
    }
  }

 private:
  struct Entry {
    explicit Entry(Item value) : item(std::move(value)) {}
    const Item item;
    CallGate gate;
  };

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  bool closed_ = false;
};

}  // namespace konfa
