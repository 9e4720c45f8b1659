// The store itself, in multi-process mode (what both clients use) and in
// single-process mode.
#include "tessel/tessel.h"

#include <stdexcept>

#include "bench/tessel/bench_engine.h"

namespace tessel_bench {

namespace {

class TesselEngine : public Engine {
 public:
  TesselEngine(const std::string& dir, int mode) {
    // The function-local static runs the library's set-up once per process, with the folder of the
    // first engine built. Later engines skip it and pass their own folder to tesselWithID.
    static const bool initialized = [&] {
      tessel::Tessel::initializeTessel(dir, tessel::TesselLogLevelError + 1);
      return true;
    }();
    (void)initialized;
    store_ = tessel::Tessel::tesselWithID("bench", mode, nullptr, &dir);
    if (store_ == nullptr) throw std::runtime_error("no store");
  }
  void putInt(const std::string& key, int value) override { store_->setInt32(value, key); }
  void putString(const std::string& key, const std::string& value) override {
    store_->setString(value, key);
  }
  bool getInt(const std::string& key, int* value) override {
    // found tells a stored 0 from a missing key, for which 0 is the default passed. *value is
    // assigned in both cases.
    bool found = false;
    *value = store_->getInt32(key, 0, &found);
    return found;
  }
  void clear() override { store_->clearAll(); }
  void load() override {
    store_->clearMemoryCache();
    int value = 0;
    // The load case stores key-0 as a string, so this integer lookup does not decide alone: the
    // store counts as empty only if the lookup misses and count() is 0.
    if (!getInt("key-0", &value) && store_->count() == 0) throw std::runtime_error("empty");
  }

 private:
  tessel::Tessel* store_ = nullptr;
};

const bool registered = [] {
  registerCases("Tessel-multi", [](const std::string& dir) {
    return std::make_unique<TesselEngine>(dir, tessel::TesselMultiProcess);
  });
  registerCases("Tessel-single", [](const std::string& dir) {
    return std::make_unique<TesselEngine>(dir, tessel::TesselSingleProcess);
  });
  return true;
}();

}  // namespace

}  // namespace tessel_bench
