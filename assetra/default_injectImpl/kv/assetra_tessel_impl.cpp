#include "assetra/default_injectImpl/kv/assetra_tessel_impl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"
#include "konfa/core/internal/util/join_or_detach.h"
#include "konfa/deps_impl/kv/konfa_tessel_impl.h"
#include "platform/file.h"
#include "platform/shared_counter.h"
#include "tessel/tessel.h"

namespace {

constexpr const char* kListenFunction = "AssetraTesselImpl::listenForUpdates";
constexpr const char* kWriteFunction = "AssetraTesselImpl::readUpdates";
constexpr auto kPollInterval = std::chrono::seconds(1);

tessel::Tessel* openStore(const std::string& name) {
  if (name.empty()) throw std::invalid_argument("Name cannot be empty");
  tessel::Tessel* store =
      tessel::Tessel::tesselWithID(name, tessel::TesselMultiProcess, nullptr, nullptr, 0);
  if (store == nullptr) throw std::runtime_error("could not open the store " + name);
  return store;
}

// Opens (the listener: creating) and maps the counter block; a failed
// step is logged with the system's error code.
bool openCounter(platform::SharedCounter& counter, bool create, const char* function) {
  const char* failed = nullptr;
  if (!counter.Open(assetraTesselCounterName(), create)) {
    failed = create ? "Could not create file mapping object" : "Could not open file mapping object";
  } else if (!counter.Map()) {
    failed = "Could not map view of file";
  } else {
    return true;
  }
  const unsigned code = static_cast<unsigned>(platform::LastError());
  ASSETRA_LOG(4, function, std::string(failed) + " (" + std::to_string(code) + ").");
  return false;
}

}  // namespace

// What the listener thread loops on. The thread co-owns it, so an adapter
// released inside its own callback can let the thread finish alone.
struct AssetraTesselImpl::ListenerState {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::function<void()> callback;  // guarded by mutex

  void notify() {
    std::function<void()> current;
    {
      std::lock_guard<std::mutex> lock(mutex);
      current = callback;
    }
    if (current) current();
  }
};

AssetraTesselImpl::AssetraTesselImpl(std::string name, bool multiProcess)
    : store_(openStore(name)),
      name_(std::move(name)),
      state_(std::make_shared<ListenerState>()),
      multiProcess_(multiProcess),
      typedCalls_(std::make_unique<konfa::KNTesselImpl>(store_)) {
  if (multiProcess_) listener_ = std::thread(&AssetraTesselImpl::listenForUpdates, state_);
}

AssetraTesselImpl::~AssetraTesselImpl() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop.store(true);
  }
  state_->wake.notify_all();
  // On the listener's own thread the callback let go of the last holder;
  // the thread ends once the callback returns.
  konfa::JoinOrDetachSelf(listener_);
  std::function<void()> released;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    released.swap(state_->callback);
  }
}

bool AssetraTesselImpl::containsKey(std::string key) {
  return typedCalls_->containsKey(std::move(key));
}

std::vector<std::string> AssetraTesselImpl::allKeys() { return typedCalls_->allKeys(); }

bool AssetraTesselImpl::setData(const std::vector<uint8_t>& data, std::string key) {
  return typedCalls_->setData(data, std::move(key));
}

std::vector<uint8_t> AssetraTesselImpl::dataForKey(std::string key) {
  return typedCalls_->dataForKey(std::move(key));
}

void AssetraTesselImpl::removeValueForKey(std::string key) {
  typedCalls_->removeValueForKey(std::move(key));
}

void AssetraTesselImpl::removeValuesForKeys(std::vector<std::string> keys) {
  typedCalls_->removeValuesForKeys(std::move(keys));
}

bool AssetraTesselImpl::setString(std::string key, std::string value) {
  return typedCalls_->setString(std::move(key), std::move(value));
}

std::string AssetraTesselImpl::stringForKey(std::string key) {
  return typedCalls_->stringForKey(std::move(key));
}

bool AssetraTesselImpl::setDouble(double value, std::string key) {
  return typedCalls_->setDouble(value, std::move(key));
}

double AssetraTesselImpl::doubleForKey(std::string key) {
  return typedCalls_->doubleForKey(std::move(key));
}

bool AssetraTesselImpl::setBool(bool value, std::string key) {
  return typedCalls_->setBool(value, std::move(key));
}

bool AssetraTesselImpl::boolForKey(std::string key) {
  return typedCalls_->boolForKey(std::move(key));
}

bool AssetraTesselImpl::setObject(std::shared_ptr<AssetraConfigItem> value, std::string key) {
  if (!value) return false;
  try {
    return store_->setString(value->toJsonString(), key);
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, "AssetraTesselImpl::setObject",
                std::string("Error serializing JSON object: ") + e.what());
  }
  return false;
}

std::shared_ptr<AssetraConfigItem> AssetraTesselImpl::objectForKey(std::string key) {
  std::string text;
  store_->getString(key, text);
  return std::make_shared<AssetraConfigItem>(text);
}

void AssetraTesselImpl::clearAll() { typedCalls_->clearAll(); }

void AssetraTesselImpl::trim() { typedCalls_->trim(); }

void AssetraTesselImpl::clearMemoryCache() { typedCalls_->clearMemoryCache(); }

void AssetraTesselImpl::sync() {
  if (multiProcess_) readUpdates();
}

void AssetraTesselImpl::setUpdateCallback(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->callback.swap(callback);
  }
  // The previous callback goes here, outside the lock.
}

bool AssetraTesselImpl::setNumber(std::string key, int32_t value) {
  return store_->setInt32(value, key);
}

int32_t AssetraTesselImpl::numberForKey(std::string key) { return store_->getInt32(key, 0); }

void AssetraTesselImpl::notifyUpdates() { state_->notify(); }

void AssetraTesselImpl::listenForUpdates(std::shared_ptr<ListenerState> state) {
  platform::SharedCounter counter;
  if (!openCounter(counter, true, kListenFunction)) return;
  int32_t lastSeen = counter.RaiseToOne();
  while (true) {
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait_for(lock, kPollInterval, [&] { return state->stop.load(); });
      if (state->stop.load()) return;
    }
    const int32_t seen = counter.Load();
    if (seen == lastSeen) continue;
    lastSeen = seen;
    ASSETRA_LOG(3, kListenFunction,
                "++++++++ tessel shared version update to " + std::to_string(seen));
    state->notify();
  }
}

void AssetraTesselImpl::readUpdates() {
  // Only a listener makes the block: a sync before any listener of the
  // user made one has nobody to tell, and leaves nothing behind.
  platform::SharedCounter counter;
  if (openCounter(counter, false, kWriteFunction)) counter.Increment();
}
