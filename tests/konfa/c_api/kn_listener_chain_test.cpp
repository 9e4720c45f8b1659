#include "konfa/c_api/kn_listener_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "konfa/c_api/kn_records.h"
#include "tests/support/event_counter.h"
#include "tests/support/watchdog.h"

namespace konfa {
namespace {

// The user data of one test record: what its callbacks saw, as text, and
// an optional step run inside every callback.
struct Seen {
  explicit Seen(std::string record_name) : name(std::move(record_name)) {}

  std::string name;
  std::mutex mutex;
  std::vector<std::string> events;
  std::function<void()> inside;

  void Add(const std::string& event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(name + " " + event);
    }
    if (inside) inside();
  }
};

std::vector<std::string>* g_order = nullptr;  // every record's events, in call order

void Note(void* user_data, const std::string& event) {
  auto* seen = static_cast<Seen*>(user_data);
  if (g_order) g_order->push_back(seen->name + " " + event);
  seen->Add(event);
}

std::string Take(KNData* data) {
  std::string text = std::string(data->key) + "=" + data->value + "/" + data->exp_data;
  FreeKNData(data);
  return text;
}

void OnInit(int code, void* user_data) { Note(user_data, "init " + std::to_string(code)); }
void OnAdd(const char* key, KNData* data, void* user_data) {
  Note(user_data, std::string("add ") + key + " " + Take(data));
}
void OnChange(const char* key, KNData* old_data, KNData* new_data, void* user_data) {
  const std::string old_text = Take(old_data);
  Note(user_data, std::string("change ") + key + " " + old_text + " -> " + Take(new_data));
}
void OnBiz(const char* text, void* user_data) { Note(user_data, std::string("biz ") + text); }
void OnAll(void* user_data) { Note(user_data, "all"); }
void OnDelete(const char* key, void* user_data) { Note(user_data, std::string("delete ") + key); }

// A record whose every slot carries `seen`.
KNEventListener FullListener(Seen* seen) {
  return KNEventListener{seen,   seen,     seen,  seen,  seen,    &OnInit,
                         &OnAdd, &OnChange, &OnBiz, &OnAll, &OnDelete};
}

KonfaData Item(const std::string& key, const std::string& value) {
  KonfaData item(key);
  item.config_value = value;
  item.zel_data.expData = "x";
  return item;
}

class KNListenerChainTest : public ::testing::Test {
 protected:
  std::shared_ptr<KNListenerChain> chain_ = std::make_shared<KNListenerChain>();
  KNDataChangeListener changes_{chain_};
  KNLocalDataInitListener init_{chain_};
};

TEST_F(KNListenerChainTest, EveryEventReachesEachEntryInOrderWithItsOwnUserData) {
  Seen a("a"), b("b"), init_only("i"), update("u");
  const KNEventListener first = FullListener(&a);
  const KNEventListener second = FullListener(&b);
  // Slots apart: the business-update and all-updated callbacks share the
  // fifth, the others their own.
  const KNEventListener slots{&init_only, nullptr, nullptr, nullptr, &update, &OnInit,
                              nullptr,    nullptr, &OnBiz,  &OnAll,  nullptr};
  chain_->Add(&first);
  chain_->Add(&second);
  chain_->Add(&first);  // duplicates are called twice
  chain_->Add(&slots);
  chain_->Add(nullptr);
  std::vector<std::string> order;
  g_order = &order;

  init_.OnLocalDataInitComplete(0);
  changes_.OnDataAdd("k", Item("k", "1"));
  changes_.OnDataChange("k", Item("k", "1"), Item("k", "2"));
  changes_.OnDataDelete("gone");
  changes_.OnBizDataUpdate("{}");
  changes_.OnAllDataUpdated();
  g_order = nullptr;

  EXPECT_EQ(order, (std::vector<std::string>{
                       "a init 0", "b init 0", "a init 0", "i init 0",
                       "a add k k=1/x", "b add k k=1/x", "a add k k=1/x",
                       "a change k k=1/x -> k=2/x", "b change k k=1/x -> k=2/x",
                       "a change k k=1/x -> k=2/x",
                       "a delete gone", "b delete gone", "a delete gone",
                       "a biz {}", "b biz {}", "a biz {}", "u biz {}",
                       "a all", "b all", "a all", "u all"}));
  EXPECT_EQ(chain_->Size(), 4u);
}

TEST_F(KNListenerChainTest, RemoveTakesOutTheFirstEntryOnly) {
  Seen a("a"), b("b");
  const KNEventListener first = FullListener(&a);
  const KNEventListener second = FullListener(&b);
  const KNEventListener never = FullListener(&a);
  chain_->Add(&first);
  chain_->Add(&second);
  chain_->Add(&first);
  chain_->Remove(&first);
  chain_->Remove(&never);  // not in the chain
  chain_->Remove(nullptr);
  std::vector<std::string> order;
  g_order = &order;
  changes_.OnDataDelete("k");
  chain_->Remove(&first);
  chain_->Remove(&second);
  changes_.OnDataDelete("k2");
  chain_->Add(&second);
  changes_.OnDataDelete("k3");
  g_order = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"b delete k", "a delete k", "b delete k3"}));
}

TEST_F(KNListenerChainTest, CallbacksMayChangeTheChainDuringDelivery) {
  Seen a("a"), b("b"), c("c");
  const KNEventListener first = FullListener(&a);
  const KNEventListener second = FullListener(&b);
  const KNEventListener third = FullListener(&c);
  chain_->Add(&first);
  chain_->Add(&second);
  // The first record's callback takes out itself and the second record
  // and adds the third: the second is not called any more, the third only
  // from the next event on.
  bool changed = false;
  a.inside = [&] {
    if (std::exchange(changed, true)) return;
    chain_->Remove(&first);
    chain_->Remove(&second);
    chain_->Add(&third);
  };
  std::vector<std::string> order;
  g_order = &order;
  changes_.OnDataDelete("k1");
  changes_.OnDataDelete("k2");
  g_order = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"a delete k1", "c delete k2"}));
  EXPECT_EQ(chain_->Size(), 1u);
}

TEST_F(KNListenerChainTest, CallbacksOfEmptySlotsBuildNoRecords) {
  // Under the leak checker an item made for a missing callback would be
  // reported: nothing frees it.
  KNEventListener none{};
  chain_->Add(&none);
  changes_.OnDataAdd("k", Item("k", "1"));
  changes_.OnDataChange("k", Item("k", "1"), Item("k", "2"));
  changes_.OnDataDelete("k");
  changes_.OnBizDataUpdate("{}");
  changes_.OnAllDataUpdated();
  init_.OnLocalDataInitComplete(0);
  EXPECT_EQ(chain_->Size(), 1u);
}

// Runs `change` (given the record being called) on another thread while a
// delivery is stopped inside that record's callback; true when `change`
// returned only after the callback did.
bool WaitsForDelivery(KNListenerChain& chain, KNDataChangeListener& changes,
                      const std::function<void(const KNEventListener*)>& change) {
  Seen a("a");
  const KNEventListener first = FullListener(&a);
  chain.Add(&first);
  ka::testing::EventCounter inside, about_to_change;
  std::atomic<bool> callback_done{false};
  std::atomic<bool> changed_after_callback{false};
  a.inside = [&] {
    inside.Add();
    about_to_change.WaitFor(1);
    // Time for the other thread to block; if it does not wait, it ends
    // within this pause and the check below fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    callback_done = true;
  };
  std::thread other([&] {
    inside.WaitFor(1);
    about_to_change.Add();
    change(&first);
    changed_after_callback = callback_done.load();
  });
  changes.OnDataDelete("k");
  other.join();
  chain.Remove(&first);
  return changed_after_callback;
}

TEST_F(KNListenerChainTest, RemoveAndCloseOnAnotherThreadWaitForADeliveryInProgress) {
  EXPECT_TRUE(WaitsForDelivery(*chain_, changes_,
                               [&](const KNEventListener* called) { chain_->Remove(called); }));
  EXPECT_TRUE(WaitsForDelivery(*chain_, changes_, [&](const KNEventListener*) { chain_->Close(); }));
  EXPECT_TRUE(chain_->IsClosed());
}

// A callback that waits for another thread's delivery, addition and
// removal finds no lock of the chain held: each ends while it waits.
TEST_F(KNListenerChainTest, DeliveryHoldsNoLock) {
  ka::testing::Watchdog watchdog(std::chrono::seconds(120), "a delivery waiting for another");
  Seen a("a"), b("b"), c("c");
  const KNEventListener first = FullListener(&a);
  const KNEventListener second = FullListener(&b);
  const KNEventListener third = FullListener(&c);
  chain_->Add(&first);
  chain_->Add(&second);
  std::atomic<int> ended{0};
  bool once = false;
  a.inside = [&] {
    if (std::exchange(once, true)) return;
    ka::testing::EventCounter done;
    std::thread other([&] {
      changes_.OnDataDelete("elsewhere");
      chain_->Add(&third);
      chain_->Remove(&second);
      done.Add();
    });
    if (done.WaitFor(1, std::chrono::seconds(20))) ++ended;
    other.join();
  };
  changes_.OnDataDelete("k");
  EXPECT_EQ(ended, 1) << "the other thread waited for this delivery";
  std::lock_guard<std::mutex> lock(b.mutex);
  EXPECT_EQ(b.events, std::vector<std::string>{"b delete elsewhere"});
}

TEST_F(KNListenerChainTest, AClosedChainTakesNoRecordsAndDeliversNothing) {
  Seen a("a"), b("b");
  const KNEventListener first = FullListener(&a);
  const KNEventListener second = FullListener(&b);
  chain_->Add(&first);
  chain_->Add(&second);
  // Closing from inside a callback ends the walk there.
  a.inside = [&] { chain_->Close(); };
  std::vector<std::string> order;
  g_order = &order;
  changes_.OnDataDelete("k1");
  chain_->Add(&second);
  std::thread late([&] { changes_.OnDataAdd("k2", Item("k2", "v")); });
  late.join();
  init_.OnLocalDataInitComplete(0);
  g_order = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"a delete k1"}));
  EXPECT_EQ(chain_->Size(), 0u);
}

}  // namespace
}  // namespace konfa
