// One file of a store (data or ".crc" meta) mapped whole into memory,
// its size kept a multiple of the page size, grown with real zero bytes.
// No lock of its own: the owning store serialises every call under its
// ThreadLock and cross-process lock; reload alone locks the file itself
// so two processes never grow it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/mapping.h"

namespace tessel {

enum SyncFlag { MSYNC_ASYNC = 0, MSYNC_SYNC = 1 };

class MemoryFile {
 public:
  // Opens and maps `path`, growing it to at least `expectedCapacity`
  // (raised to whole pages, at least one page).
  explicit MemoryFile(const std::string& path, size_t expectedCapacity = 0);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& getPath() const { return path_; }
  uint8_t* getMemory() const { return mapping_.data(); }
  size_t getFileSize() const { return size_; }
  // The open file, whose current descriptor carries byte locks; reads
  // and writes through it reach the mapping too.
  const platform::File& file() const { return file_; }
  platform::File& file() { return file_; }

  // Whether the file is open and mapped with a size above 0.
  bool isFileValid() const { return file_.IsOpen() && size_ > 0 && mapping_.IsMapped(); }

  // Resizes to `size`, rounded up to whole pages when it is not one;
  // new space is zero-filled. On failure the old size and mapping stay.
  bool truncate(size_t size);
  // MSYNC_SYNC waits until the pages are on disk.
  bool msync(SyncFlag syncFlag);
  // Opens, maps and grows as the constructor does; clears first when
  // still valid.
  void reloadFromFile(size_t expectedCapacity = 0);
  // Unmaps and closes.
  void clearMemoryCache();
  // The size on disk now (another process may have changed it).
  bool getActualFileSize(size_t* size) const;

 private:
  bool open();
  void close();
  bool mmap();
  void unmap();

  const std::string path_;
  platform::File file_;
  platform::Mapping mapping_;
  size_t size_ = 0;
};

// The system page size.
size_t getPageSize();
// Creates every missing directory along `path`; false on the first
// failure (a prefix that is a regular file, or no permission).
bool mkPath(const std::string& path);
bool isFileExist(const std::string& path);
// `size` raised to a multiple of the page size, at least one page.
size_t roundUpToPages(size_t size);

}  // namespace tessel
