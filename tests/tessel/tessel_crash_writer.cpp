// Child program of the store crash test: runs the crash workload against
// a store, or dumps a store as a cold process sees it. One command per
// line, one answer per command:
//   open <root> <id> <mode> <crypt key or ->        -> ok
//   workload <seed> <keys> <removals 0|1> <large %> -> ok
//   pauseat <n>   -> ok; the n-th rewrite step reached from now on stops
//                    the process: it prints "paused <step>" and waits to
//                    be killed
//   run <from> <count> <progress file> -> "ready", then runs operations
//                    <from> onwards, storing the number of each one that
//                    returned in the progress file; "done" after <count>
//                    operations (-1: until killed)
//   dump          -> "key index length digest" per key in key order, then
//                    "end <keys> <torn rewrites finished> <damage verdicts>"
//                    (both counted since the last dump)
//   exit
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/mapping.h"
#include "tessel/rewrite_probe.h"
#include "tessel/tessel.h"
#include "tests/support/tessel_workload.h"

namespace {

using ka::testing::TesselOp;

std::atomic<int> g_redone{0};
std::atomic<int> g_verdicts{0};
long g_pause_at = 0;
long g_steps_reached = 0;

void countRepairs(int, const char*, int, const char*, const std::string& message) {
  if (message.find("finishing a torn rewrite") != std::string::npos) ++g_redone;
  if (message.find("recover strategic") != std::string::npos) ++g_verdicts;
}

void pauseAtStep(tessel::RewriteStep step) {
  if (g_pause_at == 0 || ++g_steps_reached != g_pause_at) return;
  std::cout << "paused " << static_cast<int>(step) << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The number of the last operation that returned, where the test finds
// it after a kill (the page cache keeps it).
class Progress {
 public:
  explicit Progress(const std::string& path) {
    if (!file_.Open(path) || !file_.Truncate(4096) || !mapping_.Map(file_, 4096)) {
      std::cout << "no progress file" << std::endl;
      std::exit(2);
    }
  }
  void set(int64_t value) {
    std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(mapping_.data())).store(value);
  }

 private:
  platform::File file_;
  platform::Mapping mapping_;
};

void run(tessel::Tessel* store, const ka::testing::TesselWorkload& workload, long from,
         long count, const std::string& progressPath) {
  Progress progress(progressPath);
  progress.set(from - 1);
  std::cout << "ready" << std::endl;
  auto exists = [&](const std::string& key) { return store->containsKey(key); };
  for (long i = from; count < 0 || i < from + count; ++i) {
    const TesselOp op = ka::testing::TesselOpAt(workload, i, exists);
    switch (op.kind) {
      case TesselOp::kSet:
        if (!store->setString(ka::testing::TesselValueAt(workload, i), op.key)) {
          std::cout << "failed " << i << std::endl;
          std::exit(3);
        }
        break;
      case TesselOp::kRemove:
        store->removeValueForKey(op.key);
        break;
      case TesselOp::kRemoveTwo:
        store->removeValuesForKeys({op.key, op.other});
        break;
      case TesselOp::kTrim:
        store->trim();
        break;
    }
    progress.set(i);
  }
  std::cout << "done" << std::endl;
}

void dump(tessel::Tessel* store) {
  std::vector<std::string> keys = store->allKeys();
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (const std::string& key : keys) {
    std::string value;
    if (!store->getString(key, value)) value = "<unreadable>";
    out += ka::testing::DumpLine(key, value);
  }
  std::cout << out << "end " << store->count() << " " << g_redone.exchange(0) << " "
            << g_verdicts.exchange(0) << std::endl;
}

}  // namespace

int main() {
  tessel::Tessel* store = nullptr;
  ka::testing::TesselWorkload workload;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "exit") return 0;
    if (verb == "open") {
      std::string root, id, cryptKey;
      int mode = 0;
      in >> root >> id >> mode >> cryptKey;
      tessel::Tessel::initializeTessel(root, tessel::TesselLogLevelInfo, countRepairs);
      store = tessel::Tessel::tesselWithID(id, mode, cryptKey == "-" ? nullptr : &cryptKey);
      std::cout << (store != nullptr ? "ok" : "fail") << std::endl;
    } else if (verb == "workload") {
      int removals = 1;
      in >> workload.seed >> workload.keys >> removals >> workload.largeValues;
      workload.removals = removals != 0;
      std::cout << "ok" << std::endl;
    } else if (verb == "pauseat") {
      in >> g_pause_at;
      g_steps_reached = 0;
      tessel::setRewriteProbe(pauseAtStep);
      std::cout << "ok" << std::endl;
    } else if (store == nullptr) {
      std::cout << "no store" << std::endl;
    } else if (verb == "run") {
      long from = 0, count = 0;
      std::string progressPath;
      in >> from >> count >> progressPath;
      run(store, workload, from, count, progressPath);
    } else if (verb == "dump") {
      dump(store);
    } else {
      std::cout << "unknown " << verb << std::endl;
    }
  }
  return 0;
}
