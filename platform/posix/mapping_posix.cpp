/*
 * Keeps one shared read-write view of a file from offset 0, where a null data_ means unmapped. Map
 * refuses a second view until Unmap has run.
 */
#include "platform/mapping.h"

#include <sys/mman.h>

#include <cerrno>

namespace platform {

Mapping::~Mapping() { Unmap(); }

bool Mapping::Map(const File& file, uint64_t size) {
  if (data_ != nullptr || size == 0) {
    errno = EINVAL;
    return false;
  }
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Descriptor(), 0);
  if (view == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(view);
  size_ = size;
  return true;
}

bool Mapping::Unmap() {
  if (data_ == nullptr) return true;
  const int rc = ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  return rc == 0;
}

bool Mapping::Flush(bool synchronous) {
  if (data_ == nullptr) {
    errno = EINVAL;
    return false;
  }
  // MS_SYNC waits until the changed pages are written; MS_ASYNC returns without waiting.
  return ::msync(data_, size_, synchronous ? MS_SYNC : MS_ASYNC) == 0;
}

}  // namespace platform
