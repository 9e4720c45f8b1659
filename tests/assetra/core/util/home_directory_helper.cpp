// Prints the file helper's home directory, changes "HOME", and prints it
// again: the second line shows that it is read once per process.
#include <cstdio>
#include <cstdlib>

#include "assetra/core/util/assetra_file_helper.h"

int main() {
  std::printf("[%s]\n", AssetraFileHelper::homeDirectory().c_str());
  setenv("HOME", "/changed/later", 1);
  std::printf("[%s]\n", AssetraFileHelper::homeDirectory().c_str());
  return 0;
}
