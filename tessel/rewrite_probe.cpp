#include "tessel/rewrite_probe.h"

#include <atomic>

namespace tessel {

namespace {
std::atomic<RewriteProbe> g_probe{nullptr};
}  // namespace

void setRewriteProbe(RewriteProbe probe) { g_probe.store(probe); }

void reachRewriteStep(RewriteStep step) {
  if (RewriteProbe probe = g_probe.load(std::memory_order_relaxed)) probe(step);
}

}  // namespace tessel
