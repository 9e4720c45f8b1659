/*
 * Tells what kind of entry a path names, and writes an output file in sequence through one
 * descriptor, negative when closed. Reopening closes the earlier file first and drops that close's
 * result, so a caller who needs it must call Close itself.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/transfer_all.h"

namespace platform {

EntryKind GetEntryKind(const NativePath& path) {
  struct stat st {};
  if (path.empty()) return EntryKind::kMissing;
  // lstat does not follow links, so a dangling link is still reported as a link.
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::kMissing : EntryKind::kUnknown;
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::kSymbolicLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

OutputFile::~OutputFile() { Close(); }

OutputFile::OpenResult OutputFile::Open(const NativePath& path, Mode mode) {
  if (fd_ >= 0) Close();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  // With O_EXCL an existing name, even a dangling link, fails with EEXIST; the other mode empties
  // the existing file.
  flags |= mode == Mode::kCreateNew ? (O_EXCL | O_NOFOLLOW) : O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? OpenResult::kExists : OpenResult::kFailed;
  fd_ = fd;
  return OpenResult::kOpened;
}

bool OutputFile::Write(const void* bytes, size_t length) {
  const char* next = static_cast<const char*>(bytes);
  return posix::TransferAll(
      [&](uint64_t done, uint64_t left) { return ::write(fd_, next + done, left); }, length);
}

bool OutputFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // Linux closes the descriptor even when close reports EINTR: no retry.
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace platform
