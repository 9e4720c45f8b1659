// A shared-counter block name of its own for one test (process id, time
// and a sequence number, so parallel runs on the machine never meet), the
// path of that block under /dev/shm, raw reads and writes of its word as
// another program would make them, and the block's removal when the
// object goes. The block itself is made by whoever opens it first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ka::testing {

class SharedCounterBlock {
 public:
  SharedCounterBlock();
  ~SharedCounterBlock();
  SharedCounterBlock(const SharedCounterBlock&) = delete;
  SharedCounterBlock& operator=(const SharedCounterBlock&) = delete;

  // What the counter is opened with.
  const std::string& name() const { return name_; }
  // "/dev/shm/<name>.<euid>".
  std::string path() const;
  bool Exists() const;

  // Makes the block (size `size`, then mode `mode`) with `value` in its
  // first 4 bytes when size allows; throws on failure.
  void Create(mode_t mode, off_t size, int32_t value = 0) const;
  // The word at offset 0, or nothing while the block is missing or short.
  std::optional<int32_t> Read() const;
  // Polls (bounded) until the word reads `value`; false if it never did.
  bool WaitForValue(int32_t value, int timeout_ms = 20000) const;

 private:
  std::string name_;
};

}  // namespace ka::testing
