// Child program for the key-value adapter's tests: another process with
// its own multi-process store, logger and configuration cache. Reads one
// command a line and answers each with one line that starts with "= "
// (the store prints its own lines to standard output as well).
//   uninitialized <store>    -> "= <factory> <direct>": "null"/"store" from the
//                               factory, "runtime_error"/"made" from the constructor
//   init <root> <counter>    -> ok: the resource client set up with the default
//                               logger and key-value factory, multi-process on
//   open <store>             -> ok | null: a multi-process store that counts callbacks
//   sync                     -> the counter's value right after the sync
//   seen                     -> the highest value the listener reported, or none
//   calls                    -> how many callbacks came
//   cache <app id>           -> ok: a configuration cache of that application
//   update <id> <version>    -> ok: a new latest record through the cache
//   exit
#include <atomic>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "assetra/core/assetra_center.h"
#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_impl.h"
#include "platform/shared_counter.h"
#include "tests/support/assetra_tessel_test_store.h"

namespace {

constexpr char kUpdateText[] = "++++++++ tessel shared version update to ";

std::atomic<long> g_seen{-1};
std::atomic<int> g_calls{0};

void answer(const std::string& text) { std::cout << "= " << text << std::endl; }

void recordReport(int32_t, const std::string& entry) {
  const size_t at = entry.find(kUpdateText);
  if (at == std::string::npos) return;
  const long value = std::stol(entry.substr(at + sizeof(kUpdateText) - 1));
  long seen = g_seen.load();
  while (value > seen && !g_seen.compare_exchange_weak(seen, value)) {
  }
}

std::string counterValue() {
  platform::SharedCounter counter;
  if (!counter.Open(assetraTesselCounterName(), false) || !counter.Map()) return "none";
  return std::to_string(counter.Load());
}

std::string uninitialized(const std::string& name) {
  std::string result = AssetraTesselFactoryImpl::sharedInstance()->createKVStorageWithName(
                           name, true) == nullptr
                           ? "null"
                           : "store";
  try {
    AssetraTesselImpl direct(name, false);
    result += " made";
  } catch (const std::runtime_error&) {
    result += " runtime_error";
  }
  return result;
}

void init(const std::string& root, const std::string& counter) {
  setAssetraTesselCounterName(counter);
  std::shared_ptr<AssetraLoggerImpl> logger = AssetraLoggerImpl::sharedInstance();
  logger->SetLevelLogCallback(&recordReport);
  auto param = std::make_shared<AssetraParam>();
  param->depends.logProtocol = logger;
  param->depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
  param->kvRootPath = root;
  param->isMultiProcess = true;
  AssetraCenter::sharedInstance()->initSDK(param);
}

}  // namespace

int main() {
  std::string root;
  std::shared_ptr<AssetraKVStorageProtocol> store;
  std::unique_ptr<AssetraConfigCache> cache;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "exit") break;
    if (verb == "uninitialized") {
      std::string name;
      in >> name;
      answer(uninitialized(name));
    } else if (verb == "init") {
      std::string counter;
      in >> root >> counter;
      init(root, counter);
      answer("ok");
    } else if (verb == "open") {
      std::string name;
      in >> name;
      store = AssetraTesselFactoryImpl::sharedInstance()->createKVStorageWithName(name, true);
      if (store) store->setUpdateCallback([] { g_calls.fetch_add(1); });
      answer(store ? "ok" : "null");
    } else if (verb == "sync") {
      store->sync();
      answer(counterValue());
    } else if (verb == "seen") {
      const long seen = g_seen.load();
      answer(seen < 0 ? "none" : std::to_string(seen));
    } else if (verb == "calls") {
      answer(std::to_string(g_calls.load()));
    } else if (verb == "cache") {
      std::string appId;
      in >> appId;
      auto appInfo =
          std::make_shared<AssetraAppInfo>(appId, "key", AssetraTargetApp, "test", "", nullptr);
      auto factory = std::make_shared<AssetraKVStorageFactoryMediator>(
          AssetraTesselFactoryImpl::sharedInstance(), root, true);
      cache = std::make_unique<AssetraConfigCache>(appInfo, factory);
      answer("ok");
    } else if (verb == "update") {
      std::string id;
      int version = 0;
      in >> id >> version;
      cache->updateLatestConfig(assetra::testing::TestConfigRecord(id, version));
      answer("ok");
    } else {
      answer("unknown " + verb);
    }
  }
  cache.reset();
  store.reset();
  return 0;
}
