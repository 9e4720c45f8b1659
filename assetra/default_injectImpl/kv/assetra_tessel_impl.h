// AssetraTesselImpl: one resource-client store over the Tessel store of
// its name, which it never closes (adapters of one name share it). Store
// calls come from any thread; Tessel serialises them across threads and
// processes, so the adapter adds no lock around them.
//
// Made with the multi-process flag, it also takes part in the change
// counter shared by every such store of the user's processes: sync raises
// the counter, and a listener thread polls it once a second and calls the
// update callback (on that thread, no lock held) when it moved, whoever
// moved it. Without the flag there is no thread and sync does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "platform/export.h"

namespace konfa {
class KNTesselImpl;
}
namespace tessel {
class Tessel;
}

class KA_EXPORT AssetraTesselImpl : public AssetraKVStorageProtocol {
 public:
  // Opens the store of `name` under the process-wide root, always in the
  // store's multi-process mode. Throws std::invalid_argument ("Name cannot
  // be empty") for an empty name, and std::runtime_error when the store
  // cannot be opened (no root was set yet).
  AssetraTesselImpl(std::string name, bool multiProcess);
  // Stops the listener and waits for a callback in flight, so no callback
  // starts after it returns. Run by that callback itself (it let go of the
  // last holder), it only tells the listener to end once the callback
  // returns.
  ~AssetraTesselImpl() override;
  AssetraTesselImpl(const AssetraTesselImpl&) = delete;
  AssetraTesselImpl& operator=(const AssetraTesselImpl&) = delete;

 private:
  struct ListenerState;

  bool containsKey(std::string key) override;
  std::vector<std::string> allKeys() override;
  // Stores nothing: false.
  bool setData(const std::vector<uint8_t>& data, std::string key) override;
  std::vector<uint8_t> dataForKey(std::string key) override;
  void removeValueForKey(std::string key) override;
  void removeValuesForKeys(std::vector<std::string> keys) override;
  bool setString(std::string key, std::string value) override;
  std::string stringForKey(std::string key) override;
  // Stores nothing: false.
  bool setDouble(double value, std::string key) override;
  double doubleForKey(std::string key) override;
  bool setBool(bool value, std::string key) override;
  bool boolForKey(std::string key) override;
  // The record's JSON text; false for an empty record or when it cannot
  // be written.
  bool setObject(std::shared_ptr<AssetraConfigItem> value, std::string key) override;
  // Never empty: an absent key or unreadable text gives a record without an id.
  std::shared_ptr<AssetraConfigItem> objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override;
  void clearMemoryCache() override;
  // Raises the change counter (multi-process only); the store's files are
  // not flushed.
  void sync() override;
  // Safe while the listener runs: a callback in flight finishes with the
  // function it started with.
  void setUpdateCallback(std::function<void()> callback) override;

  bool setNumber(std::string key, int32_t value);
  int32_t numberForKey(std::string key);
  void notifyUpdates();
  // The listener thread's body; it touches only what it co-owns.
  static void listenForUpdates(std::shared_ptr<ListenerState> state);
  // The counter increment behind sync.
  void readUpdates();

  tessel::Tessel* const store_;
  const std::string name_;
  std::thread listener_;
  const std::shared_ptr<ListenerState> state_;
  const bool multiProcess_;
  // The plain typed calls, shared with the configuration client's adapter.
  const std::unique_ptr<konfa::KNTesselImpl> typedCalls_;
};
