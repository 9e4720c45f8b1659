// What the flat C interface keeps beside one service (the facade's
// event_listeners_ slot points to it): the listener chain, the one adapter
// pair made at the first listener, and the log forwarders of its Init
// calls. Thread-safe; its mutex is never held while the service or a host
// callback is called. Close waits for a delivery or log line in progress
// on another thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "konfa/c_api/kn_listener_chain.h"
#include "konfa/c_api/kn_log_forwarder.h"
#include "konfa/deps_impl/log_impl.h"
#include "konfa/konfa_api.h"
#include "konfa/konfa_c_api.h"

namespace konfa {

class KNServiceBridge {
 public:
  KNServiceBridge();
  KNServiceBridge(const KNServiceBridge&) = delete;
  KNServiceBridge& operator=(const KNServiceBridge&) = delete;

  // The log to inject at Init: its level sink calls `callback` (when set)
  // until Close.
  std::shared_ptr<LogImpl> MakeLog(KNLogCallback callback, void* user_data);

  // Appends the record; the first one makes the adapter pair and registers
  // it with `service` (before Init the service keeps the init adapter
  // until its core is made, so the first load reaches it).
  void AddEventListener(IKonfaService& service, const KNEventListener* listener);
  void RemoveEventListener(const KNEventListener* listener);

  // Empties and closes the chain and silences the log callbacks.
  void Close();

  const std::shared_ptr<KNListenerChain>& chain() const { return chain_; }

 private:
  const std::shared_ptr<KNListenerChain> chain_;

  std::mutex mutex_;  // guards the members below
  std::shared_ptr<KNDataChangeListener> data_adapter_;
  std::shared_ptr<KNLocalDataInitListener> init_adapter_;
  bool closed_ = false;
  std::vector<std::shared_ptr<KNLogForwarder>> forwarders_;
};

}  // namespace konfa
