// A shared read-write mapping of a whole open File. Writes through the
// mapping reach the file and every other process that maps it.
// One Mapping is used by one thread at a time. The mapping stays valid
// after the File is closed; a file shrunk by another process makes the
// pages past its new end unusable (callers compare sizes first).
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace platform {

class Mapping {
 public:
  Mapping() = default;
  ~Mapping();
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Maps the first `size` bytes of `file` (its whole length). Fails when
  // something is mapped already.
  bool Map(const File& file, uint64_t size);
  bool Unmap();
  // Writes the dirty pages back: asynchronously, or waiting until they
  // are on disk.
  bool Flush(bool synchronous);

  bool IsMapped() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace platform
