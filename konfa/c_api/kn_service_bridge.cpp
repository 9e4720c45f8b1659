#include "konfa/c_api/kn_service_bridge.h"

#include <string>
#include <utility>

namespace konfa {

KNServiceBridge::KNServiceBridge() : chain_(std::make_shared<KNListenerChain>()) {}

std::shared_ptr<LogImpl> KNServiceBridge::MakeLog(KNLogCallback callback, void* user_data) {
  auto log = std::make_shared<LogImpl>();
  if (callback == nullptr) return log;
  auto forwarder = std::make_shared<KNLogForwarder>(callback, user_data);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) forwarder->Close();
    forwarders_.push_back(forwarder);
  }
  log->SetLevelLogSink([forwarder = std::move(forwarder)](int level, const std::string& line) {
    forwarder->Write(level, line);
  });
  return log;
}

void KNServiceBridge::AddEventListener(IKonfaService& service, const KNEventListener* listener) {
  if (listener == nullptr) return;
  chain_->Add(listener);
  std::shared_ptr<KNDataChangeListener> data_adapter;
  std::shared_ptr<KNLocalDataInitListener> init_adapter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || data_adapter_) return;
    data_adapter_ = std::make_shared<KNDataChangeListener>(chain_);
    init_adapter_ = std::make_shared<KNLocalDataInitListener>(chain_);
    data_adapter = data_adapter_;
    init_adapter = init_adapter_;
  }
  service.AddDataChangeListener(data_adapter);
  service.AddLocalDataInitListener(init_adapter);
}

void KNServiceBridge::RemoveEventListener(const KNEventListener* listener) {
  chain_->Remove(listener);
}

void KNServiceBridge::Close() {
  std::vector<std::shared_ptr<KNLogForwarder>> forwarders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    forwarders = forwarders_;
  }
  chain_->Close();
  for (const auto& forwarder : forwarders) forwarder->Close();
}

}  // namespace konfa
