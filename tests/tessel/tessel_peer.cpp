// Child program for store tests: another process using a store. Reads
// commands, one per line, and answers each with one line (dump: several).
//   open <root> <id> <mode> [<crypt key>]  -> ok
//   set <key> <value>           -> ok | fail
//   setint <key> <n>            -> ok | fail
//   get <key>                   -> the value, or "<absent>"
//   getint <key>                -> the number, or "<absent>"
//   remove <key>                -> ok
//   count                       -> the number of keys
//   trim | clearall | sync | lock | unlock | reload -> ok
//   fill <prefix> <from> <to> [<rounds>] -> ok (sets <prefix><i> = "v<i>",
//                               the whole range <rounds> times, default 1)
//   check <prefix> <from> <to>  -> ok, or the first key that is wrong
//   removerange <prefix> <from> <to> -> ok (removes <prefix><i> in one
//                               call: a full write-back)
//   stamp <prefix> <keys> <size> <rounds> -> ok (sets <prefix><j>, j below
//                               <keys>, <rounds> times each, in turn, to
//                               StampValue(j, size))
//   uninitialized <id>          -> "null" when no store is handed out
// and for the crash test:
//   workload <seed> <keys> <removals 0|1> <large %> -> ok
//   pauseat <n>   -> ok; the n-th rewrite step reached from now on stops
//                    the process: it prints "paused <step>" and waits to
//                    be killed
//   run <from> <count> <progress file> -> "ready", then runs the crash
//                    workload's operations <from> onwards, storing the
//                    number of each one that returned in the progress
//                    file; "done" after <count> operations (-1: until
//                    killed)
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
    if (verb == "uninitialized") {
      std::string id;
      in >> id;
      std::cout << (tessel::Tessel::tesselWithID(id) == nullptr ? "null" : "store") << std::endl;
      continue;
    }
    if (verb == "open") {
      std::string root, id, cryptKey;
      int mode = 0;
      in >> root >> id >> mode >> cryptKey;
      tessel::Tessel::initializeTessel(root, tessel::TesselLogLevelInfo, countRepairs);
      store = tessel::Tessel::tesselWithID(id, mode, cryptKey.empty() ? nullptr : &cryptKey);
      std::cout << (store != nullptr ? "ok" : "fail") << std::endl;
      continue;
    }
    if (verb == "workload") {
      int removals = 1;
      in >> workload.seed >> workload.keys >> removals >> workload.largeValues;
      workload.removals = removals != 0;
      std::cout << "ok" << std::endl;
      continue;
    }
    if (verb == "pauseat") {
      in >> g_pause_at;
      g_steps_reached = 0;
      tessel::setRewriteProbe(pauseAtStep);
      std::cout << "ok" << std::endl;
      continue;
    }
    if (store == nullptr) {
      std::cout << "no store" << std::endl;
      continue;
    }
    std::string key, value;
    if (verb == "set") {
      in >> key >> value;
      std::cout << (store->setString(value, key) ? "ok" : "fail") << std::endl;
    } else if (verb == "setint") {
      long n = 0;
      in >> key >> n;
      std::cout << (store->setInt32(static_cast<int32_t>(n), key) ? "ok" : "fail") << std::endl;
    } else if (verb == "get") {
      in >> key;
      std::cout << (store->getString(key, value) ? value : "<absent>") << std::endl;
    } else if (verb == "getint") {
      in >> key;
      bool found = false;
      const int32_t n = store->getInt32(key, 0, &found);
      std::cout << (found ? std::to_string(n) : "<absent>") << std::endl;
    } else if (verb == "remove") {
      in >> key;
      store->removeValueForKey(key);
      std::cout << "ok" << std::endl;
    } else if (verb == "count") {
      std::cout << store->count() << std::endl;
    } else if (verb == "trim") {
      store->trim();
      std::cout << "ok" << std::endl;
    } else if (verb == "clearall") {
      store->clearAll();
      std::cout << "ok" << std::endl;
    } else if (verb == "sync") {
      store->sync();
      std::cout << "ok" << std::endl;
    } else if (verb == "lock") {
      store->lock();
      std::cout << "ok" << std::endl;
    } else if (verb == "unlock") {
      store->unlock();
      std::cout << "ok" << std::endl;
    } else if (verb == "reload") {
      store->clearMemoryCache();
      std::cout << "ok" << std::endl;
    } else if (verb == "fill" || verb == "check") {
      std::string prefix;
      long from = 0, to = 0, rounds = 1;
      in >> prefix >> from >> to;
      if (!(in >> rounds)) rounds = 1;
      std::string wrong;
      for (long round = 0; round < rounds && wrong.empty(); ++round) {
        for (long i = from; i < to && wrong.empty(); ++i) {
          const std::string k = prefix + std::to_string(i);
          const std::string v = "v" + std::to_string(i);
          if (verb == "fill") {
            if (!store->setString(v, k)) wrong = k;
          } else {
            std::string got;
            if (!store->getString(k, got) || got != v) wrong = k;
          }
        }
      }
      std::cout << (wrong.empty() ? "ok" : wrong) << std::endl;
    } else if (verb == "stamp") {
      std::string prefix;
      int keys = 0;
      size_t size = 0;
      long rounds = 0;
      in >> prefix >> keys >> size >> rounds;
      bool stored = true;
      for (long round = 0; round < rounds && stored; ++round) {
        for (int j = 0; j < keys && stored; ++j) {
          stored = store->setString(ka::testing::StampValue(j, size), prefix + std::to_string(j));
        }
      }
      std::cout << (stored ? "ok" : "fail") << std::endl;
    } else if (verb == "removerange") {
      std::string prefix;
      long from = 0, to = 0;
      in >> prefix >> from >> to;
      std::vector<std::string> keys;
      for (long i = from; i < to; ++i) keys.push_back(prefix + std::to_string(i));
      store->removeValuesForKeys(keys);
      std::cout << "ok" << std::endl;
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
