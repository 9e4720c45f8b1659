// The store crash test's workload: an endless, known sequence of writes
// (new keys, overwrites, removals of keys that exist, values from a few
// bytes to kilobytes so that the file compacts and grows, now and then a
// trim). The writer process runs it against a store; the test replays it
// on a model to know the state after every write. An operation depends
// only on its number and on which keys exist before it, so both sides
// agree as long as the store holds what the model holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ka::testing {

struct TesselWorkload {
  uint64_t seed = 1;
  int keys = 100;         // keys "k0" to "k<keys - 1>"
  bool removals = true;   // whether keys are ever removed
  int largeValues = 5;    // percent of values of 2 to 12 KB
};

struct TesselOp {
  enum Kind { kSet, kRemove, kRemoveTwo, kTrim };
  Kind kind = kSet;
  std::string key;
  std::string other;  // the second key of kRemoveTwo
};

// Operation number `index`; `exists` tells whether a key is stored now.
TesselOp TesselOpAt(const TesselWorkload& workload, long index,
                    const std::function<bool(const std::string&)>& exists);
// The value operation `index` sets: its number, ':', then filler.
std::string TesselValueAt(const TesselWorkload& workload, long index);

// The store's contents as the model keeps them: key -> number of the
// operation that set its value.
using TesselModel = std::map<std::string, long>;
// Applies operation `index` to `model`.
void ApplyTesselOp(const TesselWorkload& workload, long index, TesselModel* model);
// One dump line per key, "key index length digest", in key order.
std::string DumpLine(const std::string& key, const std::string& value);
std::string DumpTesselModel(const TesselWorkload& workload, const TesselModel& model);

// A value of `size` bytes whose every byte depends on the number `j` of
// its key and on its place: one torn, shifted or mixed with another key's
// never equals it.
std::string StampValue(int j, size_t size);

}  // namespace ka::testing
