// Child program: writes store log lines without a handler, so the test
// can read the default line format from standard output.
// Arguments: level-threshold line-level message.
#include <cstdlib>

#include "tessel/tessel_log.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  tessel::setTesselLogLevel(std::atoi(argv[1]));
  TESSEL_LOG(std::atoi(argv[2]), "%s %d", argv[3], 42);
  return 0;
}
