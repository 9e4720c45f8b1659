// Named moments inside a store's full rewrites and inside the redo that
// finishes a torn one. A test program may install a probe that stops its
// own process at one of them, to show that a crash there loses no write
// that returned. No probe is installed otherwise; the steps then cost one
// load each. The probe is process-wide and is called with the store's
// locks held, on the writing thread.
// Beside them, the moment a read without the cross-process lock has found
// the store unchanged, just before it reads: a test may change the files
// there, as another process could, to show that the read notices. And the
// moment a read that found the store changed has loaded the change, just
// before it reads: another process that tries to change the files there
// must wait until the read is done.
#pragma once

namespace tessel {

enum class RewriteStep : int {
  kGrown = 0,         // the data file grown, its payload not rewritten yet
  kImageWritten = 1,  // the redo image stored, the payload untouched
  kAnnounced = 2,     // other processes told to reload
  kHalfMoved = 3,     // half of the new payload in place
  kMoved = 4,         // all of it in place, the meta record still old
  kMetaWritten = 5,   // the meta record names the new payload
  kRedoHalfCopied = 6,  // a torn rewrite half finished from its image
};
inline constexpr int kRewriteStepCount = 7;

using RewriteProbe = void (*)(RewriteStep step);

void setRewriteProbe(RewriteProbe probe);
// Calls the installed probe, if any.
void reachRewriteStep(RewriteStep step);

// Called with the reading store's thread lock held, no cross-process lock.
using UnlockedReadProbe = void (*)();
void setUnlockedReadProbe(UnlockedReadProbe probe);
void reachUnlockedRead();

// Called with the reading store's thread lock and cross-process lock held.
using ReadAfterLoadProbe = void (*)();
void setReadAfterLoadProbe(ReadAfterLoadProbe probe);
void reachReadAfterLoad();

}  // namespace tessel
