// Child program for store tests: another process using a store. Reads
// commands, one per line, and answers each with one line.
//   open <root> <id> <mode>     -> ok
//   set <key> <value>           -> ok | fail
//   setint <key> <n>            -> ok | fail
//   get <key>                   -> the value, or "<absent>"
//   getint <key>                -> the number, or "<absent>"
//   remove <key>                -> ok
//   count                       -> the number of keys
//   trim | clearall | sync | lock | unlock | reload -> ok
//   fill <prefix> <from> <to>   -> ok (sets <prefix><i> = "v<i>")
//   check <prefix> <from> <to>  -> ok, or the first key that is wrong
//   crashloop <from>            -> "ready", then writes until killed
//   uninitialized <id>          -> "null" when no store is handed out
//   exit
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tessel/tessel.h"

namespace {

// The crash test's writer: slot k<i % 64> = v<i>, then "last" = i.
[[noreturn]] void crashLoop(tessel::Tessel* store, long from) {
  std::cout << "ready" << std::endl;
  for (long i = from;; ++i) {
    const std::string value = "v" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '.');
    store->setString(value, "k" + std::to_string(i % 64));
    store->setInt32(static_cast<int32_t>(i), "last");
    if (i % 97 == 0) store->removeValuesForKeys({"gone" + std::to_string(i), "k-none"});
  }
}

}  // namespace

int main() {
  tessel::Tessel* store = nullptr;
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
      std::string root, id;
      int mode = 0;
      in >> root >> id >> mode;
      tessel::Tessel::initializeTessel(root, tessel::TesselLogLevelError + 1);
      store = tessel::Tessel::tesselWithID(id, mode);
      std::cout << (store != nullptr ? "ok" : "fail") << std::endl;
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
      long from = 0, to = 0;
      in >> prefix >> from >> to;
      std::string wrong;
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
      std::cout << (wrong.empty() ? "ok" : wrong) << std::endl;
    } else if (verb == "crashloop") {
      long from = 0;
      in >> from;
      crashLoop(store, from);
    } else {
      std::cout << "unknown " << verb << std::endl;
    }
  }
  return 0;
}
