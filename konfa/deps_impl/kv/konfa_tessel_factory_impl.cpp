#include "konfa/deps_impl/kv/konfa_tessel_factory_impl.h"

#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/kv/konfa_tessel_impl.h"
#include "platform/path.h"
#include "tessel/tessel.h"

namespace konfa {

std::shared_ptr<KNTesselFactoryImpl> KNTesselFactoryImpl::sharedInstance() {
  static const std::shared_ptr<KNTesselFactoryImpl> instance =
      std::make_shared<KNTesselFactoryImpl>();
  return instance;
}

std::shared_ptr<VANTKVStorageProtocol> KNTesselFactoryImpl::createKVStorageWithName(
    std::string name) {
  if (name.empty()) return nullptr;
  tessel::Tessel* store = tessel::Tessel::tesselWithID(name, tessel::TesselMultiProcess);
  if (store == nullptr) return nullptr;
  return std::make_shared<KNTesselImpl>(store);
}

void KNTesselFactoryImpl::initializeKVStorage(std::string root_path) {
  KONFA_LOGI("initializeKVStorage");
  tessel::Tessel::initializeTessel(platform::utf8ToWidePath(root_path),
                                   tessel::TesselLogLevelWarning, &ForwardTesselLog);
  KONFA_LOGI("path=%s", root_path);
}

void ForwardTesselLog(int level, const char* file, int line, const char* function,
                      const std::string& message) {
  LogPrint(level + 1, file != nullptr ? file : "", line, function != nullptr ? function : "",
           "%s", message);
}

}  // namespace konfa
