#include "konfa/core/internal/data/data_change_listeners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/eventually.h"

namespace konfa {
namespace {

using std::chrono::milliseconds;

// Only OnDataDelete does anything: it runs `on_delete` with the key.
class Listener : public IDataChangeListener {
 public:
  explicit Listener(std::function<void(const std::string&)> on_delete = nullptr)
      : on_delete_(std::move(on_delete)) {}
  void OnDataAdd(std::string, KonfaData) override {}
  void OnDataChange(std::string, KonfaData, KonfaData) override {}
  void OnDataDelete(std::string key) override {
    ++calls;
    if (on_delete_) on_delete_(key);
  }
  void OnBizDataUpdate(const std::string&) override {}
  void OnAllDataUpdated() override {}
  std::atomic<int> calls{0};

 private:
  std::function<void(const std::string&)> on_delete_;
};

void Delete(DataChangeListeners& listeners, const std::string& key) {
  listeners.ForEach("OnDataDelete",
                    [&](IDataChangeListener& listener) { listener.OnDataDelete(key); });
}

// Whether `done` holds within `limit`, asked again at once each time.
bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
  return ka::testing::Eventually(done, limit, milliseconds(0));
}

TEST(DataChangeListenersTest, CallsInOrderPastThrowingListenersAndReAddMovesToTheEnd) {
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  std::string order;
  DataChangeListeners listeners;
  Listener a([&](const std::string&) {
    order += "a";
    throw std::runtime_error("boom");
  });
  Listener b([&](const std::string&) {
    order += "b";
    throw 7;
  });
  Listener c([&](const std::string&) { order += "c"; });
  listeners.Add(&a);
  listeners.Add(&b);
  listeners.Add(&c);
  listeners.Add(nullptr);
  Delete(listeners, "k");
  EXPECT_EQ(order, "abc");
  EXPECT_TRUE(log->Contains("Exception in OnDataDelete: boom")) << log->Text();
  EXPECT_TRUE(log->Contains("Unknown exception in OnDataDelete")) << log->Text();

  order.clear();
  listeners.Add(&a);
  Delete(listeners, "k");
  EXPECT_EQ(order, "bca");

  order.clear();
  listeners.Remove(&b);
  listeners.Close();
  Delete(listeners, "k");
  EXPECT_EQ(order, "");
  SetLogDelegate({});
}

TEST(DataChangeListenersTest, RemoveWaitsForACallRunningOnAnotherThread) {
  DataChangeListeners listeners;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  Listener blocking([&](const std::string& key) {
    if (key != "block") return;
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  listeners.Add(&blocking);
  std::thread caller([&] { Delete(listeners, "block"); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::atomic<bool> returned{false};
  std::thread remover([&] {
    listeners.Remove(&blocking);
    returned = true;
  });
  // Once a new call no longer reaches the listener, Remove has unlisted
  // it and is waiting for the blocked call.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int before = blocking.calls;
        Delete(listeners, "probe");
        return blocking.calls == before;
      },
      milliseconds(10000)));
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, milliseconds(100)));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  caller.join();
  remover.join();
  EXPECT_TRUE(returned);
}

TEST(DataChangeListenersTest, ListenerMayRemoveItselfFromItsOwnCallback) {
  DataChangeListeners listeners;
  Listener* self = nullptr;
  Listener other;
  Listener removing([&](const std::string&) { listeners.Remove(self); });
  self = &removing;
  listeners.Add(&removing);
  listeners.Add(&other);
  Delete(listeners, "k");
  Delete(listeners, "k");
  EXPECT_EQ(removing.calls, 1);
  EXPECT_EQ(other.calls, 2);
}

}  // namespace
}  // namespace konfa
