// An open file of the library's own (store files, lock files): opened
// read+write, created when missing, private to the user, never inherited
// by child programs. Plus the path queries and page size the store needs.
// One File is used by one thread at a time; the free functions are safe
// from any thread. Failures return false and leave LastError() set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/path.h"

namespace platform {

// The OS error code of the calling thread's last failed platform call.
int LastError();
// A short text for an OS error code, for log lines.
std::string ErrorText(int error);

// What a 1-byte read at offset 0 found: the file's first page can be
// read, it cannot (an I/O error: the file is damaged), or the read failed
// for some other reason.
enum class ProbeResult { kReadable, kIoError, kFailed };

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens (creating with mode 0600) for reading and writing. Opening an
  // open File succeeds at once.
  bool Open(const NativePath& path);
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The size on disk of the open file.
  bool Size(uint64_t* size) const;
  // Sets the file's length; a longer file reads as zeros past the old end
  // but has no blocks yet (see ZeroFill).
  bool Truncate(uint64_t size);
  // Writes zero bytes over [offset, offset + length) in 4096-byte blocks,
  // so the range has real blocks on disk; true for length 0.
  bool ZeroFill(uint64_t offset, uint64_t length);
  // Writes and reads at an offset, all bytes or fail.
  bool WriteAt(uint64_t offset, const void* bytes, uint64_t length);
  bool ReadAt(uint64_t offset, void* bytes, uint64_t length) const;
  // Waits until the file's written bytes (and its size) are on disk;
  // times and other attributes may follow later.
  bool SyncData();
  // Reads the first byte into *byte without touching any mapping.
  ProbeResult ProbeFirstByte(char* byte) const;
  // Whether `path` still names this open file (same device and inode);
  // false when it is gone or was replaced.
  bool IsSameFile(const NativePath& path) const;

  // The descriptor, for the rest of the platform layer and for log lines.
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class PathKind { kMissing, kDirectory, kOther };

// What is at `path` (a symbolic link is followed).
PathKind GetPathKind(const NativePath& path);
// False for an empty path.
bool FileExists(const NativePath& path);

// Creates one directory (mode 0700). A directory that already exists,
// made meanwhile by someone else included, counts as success.
enum class MakeDirectoryResult { kCreated, kExists, kNotDirectory, kFailed };
MakeDirectoryResult MakeDirectory(const NativePath& path);

// Removes a file; true when it is gone (also when it was missing).
bool RemoveFile(const NativePath& path);

// The system page size, read once.
uint64_t PageSize();

}  // namespace platform
