// Which resource-client instances already have the flat C interface's
// refresh listener, so that each event reaches the host's callbacks once
// however many handles stand for an instance. Process-wide; instances are
// held weakly and forgotten once gone, so a new instance (after the centre
// destroyed the old one) gets a listener of its own. Thread-safe: one
// mutex, never held while the instance is called.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

class Assetra;

class AssetraCListenerRegistry {
 public:
  static AssetraCListenerRegistry& shared();

  // Registers a new GlobalAssetraResRefreshListener with the instance on
  // its first call for that instance; later calls do nothing. When the
  // registration throws, the instance is forgotten again and the
  // exception passes on. REQUIRES: instance is not empty.
  void registerOnce(const std::shared_ptr<Assetra>& instance);

 private:
  // True when the instance was not listed; lists it.
  bool claim(const std::shared_ptr<Assetra>& instance);
  void forget(const std::shared_ptr<Assetra>& instance);

  std::mutex mutex_;
  std::vector<std::weak_ptr<Assetra>> instances_;  // guarded by mutex_
};
