// A file the library writes from start to end (a downloaded package, an
// unpacked entry): created private to the user (0600), never inherited by
// child programs. Plus the no-follow path query that the unpacker uses to
// keep its files inside their folder. One OutputFile is used by one thread
// at a time; the free function is safe from any thread. Failures leave
// LastError() (platform/file.h) set.
#pragma once

#include <cstddef>

#include "platform/path.h"

namespace platform {

// What is at a path, a final symbolic link not followed.
enum class EntryKind { kMissing, kDirectory, kSymbolicLink, kOther, kUnknown };
// kUnknown: the query failed for another reason than a missing entry.
EntryKind GetEntryKind(const NativePath& path);

class OutputFile {
 public:
  enum class Mode {
    kCreateOrTruncate,  // a link at the path is followed
    kCreateNew,         // fails with kExists when anything is there, a link included
  };
  enum class OpenResult { kOpened, kExists, kFailed };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OpenResult Open(const NativePath& path, Mode mode);
  // Writes every byte or fails (a full disk, a file-size limit).
  bool Write(const void* bytes, size_t length);
  // False when the close reports a write that failed late.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
