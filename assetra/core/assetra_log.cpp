/*
 * Looks up the chain to the log mediator afresh for each line. The locals share ownership of the
 * centre, the record and the mediator centre, so replacing any of them on another thread cannot
 * free it during the call.
 */
#include "assetra/core/assetra_log.h"

#include "assetra/core/assetra_center.h"
#include "assetra/core/mediator/assetra_log_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_param.h"

void assetraLog(int level, const char* file, int line, const char* function,
                const std::string& message) noexcept {
  try {
    const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
    if (!center) return;
    const std::shared_ptr<AssetraParam> param = center->param();
    if (!param) return;
    const std::shared_ptr<AssetraMediatorCenter> mediators = param->mediatorCenter.load();
    if (!mediators || !mediators->logMediator()) return;
    mediators->logMediator()->log(level, file, line, function, message);
  } catch (...) {
    // A log line never fails its caller.
  }
}
