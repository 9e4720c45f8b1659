// The host's thread pool, injected through AssetraParam: one posting
// operation per lane. Called from any thread; each task runs later on a
// thread of the pool.
#pragma once

#include <functional>

#include "platform/export.h"

class KA_EXPORT VANTThreadPoolProtocol {
 public:
  virtual void dispatchSimpleTask(std::function<void()> task) = 0;
  virtual void dispatchUtilityTask(std::function<void()> task) = 0;
  virtual void dispatchIOTask(std::function<void()> task) = 0;
  virtual ~VANTThreadPoolProtocol();
};
