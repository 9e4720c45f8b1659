// How the installed copy of a resource relates to the configuration the
// configuration client holds, as the instance's status query answers it
// (and the flat C interface passes on as an integer). A plain value.
#pragma once

#include <cstdint>

enum AssetraLocalResStatus : int32_t {
  // Same version as the remote record, and the copy passes its checks.
  AssetraLocalResStatusLatestAvailable = 0,
  // A remote record, nothing installed.
  AssetraLocalResStatusRemoteOnly = 1,
  // The installed version is below the remote one (not checked further).
  AssetraLocalResStatusOutdated = 2,
  // The copy's own record refuses it: switched off, application version
  // outside its range, or below the host's minimum version.
  AssetraLocalResStatusConfigInvalid = 3,
  // The copy's files are missing or fail their digests.
  AssetraLocalResStatusFileInvalid = 4,
  // Neither an installed nor a remote record.
  AssetraLocalResStatusNone = 5,
  // The copy passes its checks and no remote record is newer or equal.
  AssetraLocalResStatusLocalAvailable = 6,
  // The instance has been destroyed: nothing was asked.
  AssetraLocalResStatusNotReady = 7,
};
