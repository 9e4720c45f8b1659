// A private temporary directory for one test, removed with everything in
// it when the object goes away. Each test gets its own, so tests can run
// in parallel.
#pragma once

#include <cstddef>
#include <string>

namespace ka::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for test fixtures.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// `size` bytes that look random, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);

}  // namespace ka::testing
