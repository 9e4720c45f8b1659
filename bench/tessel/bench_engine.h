// The operations every store in the comparison offers, and the cases run
// over them, so each store meets exactly the same work. Files go to a
// folder made in the working directory (the disk under test).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tessel_bench {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void putInt(const std::string& key, int value) = 0;
  virtual void putString(const std::string& key, const std::string& value) = 0;
  virtual bool getInt(const std::string& key, int* value) = 0;
  // Removes every key (not timed).
  virtual void clear() = 0;
  // Drops what is open or cached in memory (not timed) ...
  virtual void prepareLoad() {}
  // ... then opens the store again and reads it: for each store what a
  // user does to get at its data after start-up.
  virtual void load() = 0;
};

using EngineFactory = std::function<std::unique_ptr<Engine>(const std::string& dir)>;

// Registers every case for one store, named "<case>/<store>".
void registerCases(const std::string& store, EngineFactory factory);

// A new empty folder below the bench folder.
std::string freshDirectory(const std::string& name);

}  // namespace tessel_bench
