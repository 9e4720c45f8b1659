/*
 * Wraps one descriptor for reading, writing, sizing and syncing a file, with a negative value
 * meaning closed, and adds a few helpers that work on paths. Failures come back as return values
 * with the reason in errno, so LastError() has to be read before another call overwrites it. Reads
 * and writes name their offset and leave the descriptor's own position alone. Bulk transfers go
 * through TransferAll, which hands its callback the bytes done and the bytes left.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/errno_keeper.h"
#include "platform/posix/transfer_all.h"

namespace platform {

namespace {

// Large enough that growing a file by megabytes takes few calls.
constexpr uint64_t kZeroBlock = 64 * 1024;

}  // namespace

int LastError() { return errno; }

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU form returns the text, which need not be in `buffer`.
  return std::string(strerror_r(error, buffer, sizeof(buffer)));
}

File::~File() { Close(); }

bool File::Open(const NativePath& path) {
  // An open object keeps its descriptor and ignores the path, even a different one.
  if (fd_ >= 0) return true;
  int fd;
  do {
    // Without O_TRUNC an existing file keeps its contents; mode 0600 applies only when the file is
    // created here.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Cleared before the close, so the object counts as closed even on failure and a second call,
  // such as the destructor's, does nothing.
  fd_ = -1;
  // The descriptor is released even when close reports an error; retrying
  // could close a descriptor another thread was just given.
  return ::close(fd) == 0;
}

bool File::Size(uint64_t* size) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::Truncate(uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool File::ZeroFill(uint64_t offset, uint64_t length) {
  static const char kZeros[kZeroBlock] = {};
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return posix::TransferAll(
      [&](uint64_t done, uint64_t left) {
        // Each step writes from the start of the same zero block and only the file offset moves:
        // 150000 bytes go out as 65536, 65536 and 18928 when no write falls short.
        return ::pwrite(fd_, kZeros, left < kZeroBlock ? left : kZeroBlock,
                        static_cast<off_t>(offset + done));
      },
      length);
}

bool File::WriteAt(uint64_t offset, const void* bytes, uint64_t length) {
  const char* p = static_cast<const char*>(bytes);
  return posix::TransferAll(
      [&](uint64_t done, uint64_t left) {
        return ::pwrite(fd_, p + done, left, static_cast<off_t>(offset + done));
      },
      length);
}

bool File::ReadAt(uint64_t offset, void* bytes, uint64_t length) const {
  char* p = static_cast<char*>(bytes);
  return posix::TransferAll(
      [&](uint64_t done, uint64_t left) {
        return ::pread(fd_, p + done, left, static_cast<off_t>(offset + done));
      },
      length);
}

bool File::SyncData() {
  int rc;
  do {
    rc = ::fdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

ProbeResult File::ProbeFirstByte(char* byte) const {
  *byte = 0;
  ssize_t n;
  do {
    n = ::pread(fd_, byte, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Zero bytes read, as from an empty file, also counts as readable and leaves *byte at 0.
  if (n >= 0) return ProbeResult::kReadable;
  return errno == EIO ? ProbeResult::kIoError : ProbeResult::kFailed;
}

bool File::IsSameFile(const NativePath& path) const {
  struct stat mine;
  struct stat named;
  if (::fstat(fd_, &mine) != 0) return false;
  if (::stat(path.c_str(), &named) != 0) return false;
  // Device and inode together identify a file, so a hard or symbolic link to it matches, while a
  // new file put under the old name does not.
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

PathKind GetPathKind(const NativePath& path) {
  struct stat st;
  // Every stat failure ends up here, including a symbolic link whose target is gone, because stat
  // follows links.
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool FileExists(const NativePath& path) {
  if (path.empty()) return false;
  return GetPathKind(path) != PathKind::kMissing;
}

MakeDirectoryResult MakeDirectory(const NativePath& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return MakeDirectoryResult::kCreated;
  if (errno != EEXIST) return MakeDirectoryResult::kFailed;
  // The stat inside GetPathKind may overwrite errno; the keeper restores EEXIST on each return
  // below.
  posix::ErrnoKeeper keep;
  // Someone may have made it meanwhile; what counts is what is there now.
  switch (GetPathKind(path)) {
    case PathKind::kDirectory:
      return MakeDirectoryResult::kExists;
    case PathKind::kOther:
      return MakeDirectoryResult::kNotDirectory;
    case PathKind::kMissing:
      return MakeDirectoryResult::kFailed;
  }
  return MakeDirectoryResult::kFailed;
}

bool RemoveFile(const NativePath& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

uint64_t PageSize() {
  static const uint64_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : uint64_t{4096};
  }();
  return page;
}

}  // namespace platform
