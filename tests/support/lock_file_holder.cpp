/*
 * Drives a python3 child that holds the lock, so the code under test meets a lock owned by another
 * process. The constructor passes the script and the path and waits until the file is open; after
 * that, each Ask sends one command for the child to answer.
 */
#include "tests/support/lock_file_holder.h"

#include <gtest/gtest.h>

#include <vector>

namespace ka::testing {

namespace {

// Every answer is flushed, or it would sit in the child's buffer while the test waits. The packed
// lock record is 32 bytes, and its process id must be 0 for this kind of lock. "lock 0 10" covers
// bytes 0 to 9; length 0 reaches to the end of the file.
constexpr char kLockHolder[] = R"(
import fcntl, os, struct, sys
path = sys.argv[1]
fd = None
def setlk(kind, start=0, length=0):
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhxxxxqqixxxx", kind, 0, start, length, 0))
        return "locked"
    except OSError:
        return "busy"
for line in sys.stdin:
    cmd = line.split()
    if cmd[0] == "open":
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600); out = "opened"
    elif cmd[0] == "lock":
        out = setlk(fcntl.F_WRLCK, int(cmd[1]), int(cmd[2])) if len(cmd) > 1 else setlk(fcntl.F_WRLCK)
    elif cmd[0] == "unlock":
        out = "unlocked" if setlk(fcntl.F_UNLCK) == "locked" else "failed"
    elif cmd[0] == "replace":
        tmp = path + ".new"
        os.close(os.open(tmp, os.O_RDWR | os.O_CREAT, 0o600)); os.rename(tmp, path); out = "replaced"
    elif cmd[0] == "close":
        os.close(fd); fd = None; out = "closed"
    print(out, flush=True)
)";

}  // namespace

LockFileHolder::LockFileHolder(const std::string& path)
    : child_(std::vector<std::string>{"/usr/bin/python3", "-c", kLockHolder, path}) {
  EXPECT_TRUE(child_.WriteLine("open"));
  EXPECT_TRUE(child_.WaitForLine("opened")) << path;
}

std::string LockFileHolder::Ask(const std::string& command) { return child_.Ask(command); }

}  // namespace ka::testing
