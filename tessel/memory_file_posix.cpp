/*
 * Keeps one file open and mapped, with its length a whole number of pages. reloadFromFile opens
 * the file, takes the growth lock and then either maps the length it finds or hands over to
 * truncate, which unmaps, resizes, writes zeros and maps again. size_ ties the steps together:
 * mmap maps that many bytes, so it must be set first. Failures are logged, not thrown, so after a
 * reload the caller learns the outcome from isFileValid.
 */
#include "tessel/memory_file.h"

#include "platform/byte_lock.h"
#include "platform/path.h"
#include "tessel/tessel_log.h"

namespace tessel {

size_t getPageSize() { return static_cast<size_t>(platform::PageSize()); }

size_t roundUpToPages(size_t size) {
  const size_t page = getPageSize();
  // With 4096-byte pages, 1 gives 4096 and 4097 gives 8192; 0 stays 0 here and is raised to one
  // page below.
  size_t rounded = (size + page - 1) / page * page;
  return rounded < page ? page : rounded;
}

bool isFileExist(const std::string& path) { return platform::FileExists(path); }

bool mkPath(const std::string& path) {
  if (path.empty()) return false;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == platform::kPathSeparator) ++pos;
    if (pos >= path.size()) break;
    while (pos < path.size() && path[pos] != platform::kPathSeparator) ++pos;
    // The prefix runs from the start of the path, so "/a/b" makes "/a" and then "/a/b"; a
    // directory that exists already counts as success.
    const std::string prefix = path.substr(0, pos);
    switch (platform::MakeDirectory(prefix)) {
      case platform::MakeDirectoryResult::kCreated:
      case platform::MakeDirectoryResult::kExists:
        break;
      case platform::MakeDirectoryResult::kNotDirectory:
        TesselError("%s attribute:%d not a directry", path.c_str(), 0);
        return false;
      case platform::MakeDirectoryResult::kFailed:
        TesselError("fail to create dir:%s, %d", path.c_str(), platform::LastError());
        return false;
    }
  }
  return true;
}

MemoryFile::MemoryFile(const std::string& path, size_t expectedCapacity) : path_(path) {
  reloadFromFile(expectedCapacity);
}

MemoryFile::~MemoryFile() { clearMemoryCache(); }

bool MemoryFile::open() {
  if (file_.IsOpen()) return true;
  if (!file_.Open(path_)) {
    TesselError("fail to open:[%s], %d", path_.c_str(), platform::LastError());
    return false;
  }
  TesselInfo("open fd[%d], %s", file_.Descriptor(), path_.c_str());
  return true;
}

void MemoryFile::close() {
  if (!file_.IsOpen()) return;
  TesselInfo("closing fd[%d], %s", file_.Descriptor(), path_.c_str());
  if (!file_.Close()) TesselError("fail to close [%s], %d", path_.c_str(), platform::LastError());
}

void MemoryFile::unmap() {
  if (mapping_.IsMapped() && !mapping_.Unmap()) {
    TesselError("fail to munmap [%s], %d", path_.c_str(), platform::LastError());
  }
}

// Needs an open file and size_ set. Failure closes the file, so a caller does not go on with a
// descriptor that has no mapping.
bool MemoryFile::mmap() {
  if (!mapping_.Map(file_, size_)) {
    TesselError("fail to mmap [%s], %d", path_.c_str(), platform::LastError());
    close();
    return false;
  }
  TesselInfo("mmap to address [%p], [%s]", static_cast<void*>(mapping_.data()), path_.c_str());
  // Read the first byte through the file, not the mapping: an unreadable
  // page would kill the process through the mapping.
  char first = 0;
  switch (file_.ProbeFirstByte(&first)) {
    case platform::ProbeResult::kReadable:
      TesselInfo("First byte of the file: %d", first);
      return true;
    case platform::ProbeResult::kIoError:
      TesselError("fail to read first page [%s], %d", path_.c_str(), platform::LastError());
      unmap();
      close();
      size_ = 0;
      // After an I/O error the file itself is removed; the kFailed case below leaves it on disk.
      if (!platform::RemoveFile(path_)) {
        TesselError("Failed to delete file [%s], %d", path_.c_str(), platform::LastError());
      }
      return false;
    case platform::ProbeResult::kFailed:
      break;
  }
  TesselError("fail to read first byte [%s], %d", path_.c_str(), platform::LastError());
  unmap();
  close();
  size_ = 0;
  return false;
}

void MemoryFile::reloadFromFile(size_t expectedCapacity) {
  if (isFileValid()) {
    TesselWarning("calling reloadFromFile while the cache [%s] is still valid", path_.c_str());
    clearMemoryCache();
  }
  if (!open()) return;
  // The growth lock: byte 0, which the store lock's seats leave free.
  platform::ByteRangeLock growLock(file_, 0, 1);
  if (growLock.Lock(platform::ByteLockKind::kExclusive, /*wait=*/true) !=
      platform::ByteLockResult::kLocked) {
    TesselError("fail to lock fd=%d, error:%d", file_.Descriptor(), platform::LastError());
    // Growing unlocked could race another process's growth.
    close();
    return;
  }

  // Read under the lock, so growth finished by another process is counted and not repeated.
  uint64_t actual = 0;
  if (!file_.Size(&actual)) {
    TesselError("fail to get size of [%s], %d", path_.c_str(), platform::LastError());
    close();
    return;
  }
  size_ = static_cast<size_t>(actual);
  const size_t page = getPageSize();
  const size_t wanted = roundUpToPages(expectedCapacity);
  if (size_ >= wanted && size_ % page == 0) {
    if (!mmap()) clearMemoryCache();
    return;
  }
  // With 4096-byte pages, 5000 bytes become 8192 and an empty file becomes 4096; a larger wanted
  // size wins.
  const size_t grown = size_ / page * page + page;
  truncate(wanted > grown ? wanted : grown);
}

bool MemoryFile::truncate(size_t size) {
  if (!file_.IsOpen()) return false;
  if (size == size_ && mapping_.IsMapped()) return true;
  const size_t page = getPageSize();
  const size_t oldSize = size_;
  if (size < page || size % page != 0) size = size / page * page + page;
  // Checked again after rounding: 5000 asked of a mapped 8192-byte file needs no work.
  if (size == oldSize && mapping_.IsMapped()) return true;

  // Goes before the resize, since touching mapped pages past the end of a shortened file kills the
  // process. Pointers got from getMemory earlier are invalid from here on.
  unmap();
  if (!file_.Truncate(size)) {
    TesselError("fail to truncate [%s] to size %zu", path_.c_str(), size);
    size_ = oldSize;
    if (size_ > 0) mmap();
    return false;
  }
  size_ = size;
  // Growing from 4096 to 12288 writes 8192 zeros at offset 4096; shrinking writes none.
  if (size > oldSize && !file_.ZeroFill(oldSize, size - oldSize)) {
    TesselError("fail to zeroFile [%s] to size %zu", path_.c_str(), size);
    // No unallocated tail may stay behind: writing into it through a
    // mapping on a full disk kills the writer.
    if (!file_.Truncate(oldSize)) {
      TesselError("fail to truncate [%s] back to size %zu", path_.c_str(), oldSize);
    }
    size_ = oldSize;
    // Maps the old length again so its contents stay reachable; a length of 0 cannot be mapped.
    if (size_ > 0) mmap();
    return false;
  }
  if (!mmap()) {
    size_ = 0;
    return false;
  }
  return true;
}

bool MemoryFile::msync(SyncFlag syncFlag) {
  if (!mapping_.IsMapped()) return false;
  if (!mapping_.Flush(syncFlag == MSYNC_SYNC)) {
    TesselError("fail to msync [%s]:%d", path_.c_str(), platform::LastError());
    return false;
  }
  return true;
}

// Can be called repeatedly, as unmap and close do nothing without a mapping or an open file. path_
// stays, so reloadFromFile can open the file again.
void MemoryFile::clearMemoryCache() {
  unmap();
  close();
  size_ = 0;
}

bool MemoryFile::getActualFileSize(size_t* size) const {
  uint64_t actual = 0;
  // Asks the file and leaves size_ alone, so a caller can compare the two; *size is not written on
  // failure.
  if (!file_.IsOpen() || !file_.Size(&actual)) return false;
  *size = static_cast<size_t>(actual);
  return true;
}

}  // namespace tessel
