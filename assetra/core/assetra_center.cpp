#include "assetra/core/assetra_center.h"

#include <utility>

#include "assetra/core/model/assetra_param.h"

namespace {

// Holds the centre for the life of the process. At exit it lets go of the
// centre before its own storage goes, so that workers still logging while
// the centre's queues stop find no centre instead of a destroyed one.
struct CenterHolder {
  CenterHolder() : instance(std::make_shared<AssetraCenter>()) {}
  ~CenterHolder() { instance.store(nullptr); }
  std::atomic<std::shared_ptr<AssetraCenter>> instance;
};

}  // namespace

std::shared_ptr<AssetraCenter> AssetraCenter::sharedInstance() {
  static CenterHolder holder;
  return holder.instance.load();
}

AssetraCenter::AssetraCenter() = default;

AssetraCenter::~AssetraCenter() = default;

void AssetraCenter::initSDK(std::shared_ptr<AssetraParam> param) {
  param_.store(std::move(param));
  initialized_.exchange(true);
}

bool AssetraCenter::isInitialized() const { return initialized_.load(); }

std::shared_ptr<AssetraParam> AssetraCenter::param() const { return param_.load(); }
