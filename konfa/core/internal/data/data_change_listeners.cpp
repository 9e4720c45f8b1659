#include "konfa/core/internal/data/data_change_listeners.h"

#include "konfa/core/internal/util/log_exceptions.h"

namespace konfa {

void DataChangeListeners::Add(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  listeners_.MoveToEnd(listener, [&](IDataChangeListener* listed) { return listed == listener; });
}

void DataChangeListeners::Remove(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  listeners_.RemoveAll([&](IDataChangeListener* listed) { return listed == listener; });
}

void DataChangeListeners::Close() { listeners_.Close(); }

void DataChangeListeners::ForEach(const char* event,
                                  const std::function<void(IDataChangeListener&)>& call) {
  listeners_.ForEach(
      [&](IDataChangeListener* listener) { KONFA_LOG_EXCEPTIONS(event, call(*listener)); });
}

}  // namespace konfa
