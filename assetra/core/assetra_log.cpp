#include "assetra/core/assetra_log.h"

#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_param.h"

void assetraLog(int, const char*, int, const char*, const std::string&) noexcept {
  try {
    const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
    if (!center) return;
    const std::shared_ptr<AssetraParam> param = center->param();
    if (!param) return;
    if (!param->mediatorCenter.load()) return;
  } catch (...) {
    // A log line never fails its caller.
  }
}
