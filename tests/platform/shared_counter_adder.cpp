// Child program for the shared counter's tests: another process adding to
// the block. Usage: shared_counter_adder <name> <count>. Opens the block
// (without making it), adds 1 <count> times, exits 0; exits 1 when the
// block cannot be opened or mapped.
#include <cstdlib>
#include <string>

#include "platform/shared_counter.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::SharedCounter counter;
  if (!counter.Open(argv[1], false) || !counter.Map()) return 1;
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) counter.Increment();
  return 0;
}
