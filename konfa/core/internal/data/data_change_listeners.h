// The data manager's list of data-change listeners. Listeners arrive as
// plain pointers the list does not own, so removal must be final: once
// Remove (or Close) returns, the listener is never called again, and no
// call into it is still running on another thread.
//
// Thread-safe. Listeners are called with no lock held, in list order, and
// may add or remove listeners (themselves included) from their callbacks.
// REQUIRES: whoever calls Remove or Close holds no lock that the
// listener's callbacks take (both wait for those callbacks to return).
#pragma once

#include <functional>

#include "konfa/core/internal/util/gated_list.h"
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

class DataChangeListeners {
 public:
  DataChangeListeners() = default;
  DataChangeListeners(const DataChangeListeners&) = delete;
  DataChangeListeners& operator=(const DataChangeListeners&) = delete;

  // Appends the listener, or moves it to the end when already listed.
  void Add(IDataChangeListener* listener);

  // Unlists the listener, then waits until its calls running on other
  // threads have returned. From inside one of its own callbacks the call
  // on this thread is not waited for.
  void Remove(IDataChangeListener* listener);

  // Unlists every listener for good (later Adds are ignored) and waits as
  // Remove does.
  void Close();

  // Calls `call` for each listed listener, in order. A listener's
  // exception is logged as "Exception in <event>: ..." and the next one
  // is still called.
  void ForEach(const char* event, const std::function<void(IDataChangeListener&)>& call);

 private:
  GatedList<IDataChangeListener*> listeners_;
};

}  // namespace konfa
