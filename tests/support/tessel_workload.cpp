/*
 * Derives each operation and value from the seed and the operation number alone, apart from asking
 * which keys exist. ApplyTesselOp replays operations on a model that stores only operation
 * numbers, and DumpTesselModel regenerates the values from them. DumpLine reduces a value to its
 * index, length and digest, so dumps can be compared as text.
 */
#include "tests/support/tessel_workload.h"

#include <cstdlib>

namespace ka::testing {

namespace {

// The salt separates the streams: operations use 1 and values use 2, so a value's length is drawn
// apart from its operation's kind.
uint64_t Mix(uint64_t seed, long index, uint64_t salt) {
  uint64_t z = seed ^ (static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull) ^ salt;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// With 100 keys, 205 gives "k5"; keys must be above zero.
std::string Key(uint64_t n, int keys) {
  return "k" + std::to_string(n % static_cast<uint64_t>(keys));
}

// The operation number a value starts with; -1 when it has none.
long TesselValueIndex(const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == 0 || colon == std::string::npos) return -1;
  char* end = nullptr;
  const long index = std::strtol(value.c_str(), &end, 10);
  // The number must run right up to the colon: "12:abc" gives 12, but "1x:ab" stops after one
  // character and gives -1.
  return end == value.c_str() + colon ? index : -1;
}

// FNV-1a, 64 bits: a short digest of a value for the dump lines.
uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

TesselOp TesselOpAt(const TesselWorkload& workload, long index,
                    const std::function<bool(const std::string&)>& exists) {
  const uint64_t r = Mix(workload.seed, index, 1);
  TesselOp op;
  op.key = Key(r, workload.keys);
  op.other = Key(r >> 20, workload.keys);
  const int roll = static_cast<int>((r >> 40) % 100);
  // Roll 99 trims, 0 to 11 removes one key and 12 to 14 removes two; everything else sets. A
  // removal whose keys are missing also becomes a set, so roll 5 on an absent key writes it.
  if (roll == 99) {
    op.kind = TesselOp::kTrim;
  } else if (workload.removals && roll < 12 && exists(op.key)) {
    op.kind = TesselOp::kRemove;
  } else if (workload.removals && roll < 15 && op.key != op.other && exists(op.key) &&
             exists(op.other)) {
    op.kind = TesselOp::kRemoveTwo;
  }
  return op;
}

std::string TesselValueAt(const TesselWorkload& workload, long index) {
  const uint64_t r = Mix(workload.seed, index, 2);
  const int roll = static_cast<int>(r % 100);
  size_t length;
  // With largeValues at 5, rolls 0 to 4 give 2000 to 11999 bytes, 5 to 29 give 100 to 399, and the
  // rest 8 to 63.
  if (roll < workload.largeValues) {
    length = 2000 + (r >> 8) % 10000;
  } else if (roll < 30) {
    length = 100 + (r >> 8) % 300;
  } else {
    length = 8 + (r >> 8) % 56;
  }
  std::string value = std::to_string(index) + ":";
  // Filler starts after the prefix, so a prefix longer than the drawn length is kept whole.
  for (size_t i = value.size(); i < length; ++i) {
    value.push_back(static_cast<char>('a' + (static_cast<size_t>(index) + i) % 26));
  }
  return value;
}

void ApplyTesselOp(const TesselWorkload& workload, long index, TesselModel* model) {
  const TesselOp op = TesselOpAt(workload, index,
                                 [&](const std::string& key) { return model->count(key) > 0; });
  switch (op.kind) {
    case TesselOp::kSet:
      (*model)[op.key] = index;
      break;
    case TesselOp::kRemove:
      model->erase(op.key);
      break;
    case TesselOp::kRemoveTwo:
      model->erase(op.key);
      model->erase(op.other);
      break;
    // A trim leaves the stored contents as they are, so the model does not change.
    case TesselOp::kTrim:
      break;
  }
}

std::string DumpLine(const std::string& key, const std::string& value) {
  return key + " " + std::to_string(TesselValueIndex(value)) + " " + std::to_string(value.size()) +
         " " + std::to_string(Fnv1a64(value)) + "\n";
}

std::string DumpTesselModel(const TesselWorkload& workload, const TesselModel& model) {
  std::string out;
  // The map orders keys as text, so "k10" comes before "k2"; a dump to compare with must use the
  // same order.
  for (const auto& [key, index] : model) out += DumpLine(key, TesselValueAt(workload, index));
  return out;
}

std::string StampValue(int j, size_t size) {
  std::string value(size, '\0');
  // Key number 1 starts at 'h' (7 places on), so three bytes read "hij"; number 0 gives "abc".
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>('a' + (i + j * 7) % 26);
  return value;
}

}  // namespace ka::testing
