/*
 * Keeps three process-wide function pointers, each replaced by its set function and called by the
 * matching reach function. Null means no probe, so setting null removes one.
 */
#include "tessel/rewrite_probe.h"

#include <atomic>

namespace tessel {

namespace {
std::atomic<RewriteProbe> g_probe{nullptr};
std::atomic<UnlockedReadProbe> g_read_probe{nullptr};
std::atomic<ReadAfterLoadProbe> g_load_probe{nullptr};
}  // namespace

void setRewriteProbe(RewriteProbe probe) { g_probe.store(probe); }

void reachRewriteStep(RewriteStep step) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces it in between.
  if (RewriteProbe probe = g_probe.load(std::memory_order_relaxed)) probe(step);
}

void setUnlockedReadProbe(UnlockedReadProbe probe) { g_read_probe.store(probe); }

void reachUnlockedRead() {
  if (UnlockedReadProbe probe = g_read_probe.load(std::memory_order_relaxed)) probe();
}

void setReadAfterLoadProbe(ReadAfterLoadProbe probe) { g_load_probe.store(probe); }

void reachReadAfterLoad() {
  if (ReadAfterLoadProbe probe = g_load_probe.load(std::memory_order_relaxed)) probe();
}

}  // namespace tessel
