// Child program: maps a store file of two pages, then asks it to grow to
// 1 MiB where growing must fail (a file size limit, or a tiny file
// system), and reports what is left:
//   grow=<0|1> size=<in memory> disk=<on disk> valid=<0|1> marker=<0|1>
// Arguments: path [limit] ("limit" sets RLIMIT_FSIZE to 16 KiB).
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "tessel/memory_file.h"
#include "tessel/tessel_log.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  tessel::setTesselLogLevel(tessel::TesselLogLevelError + 1);
  if (argc > 2 && std::strcmp(argv[2], "limit") == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16384, 16384};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  }
  tessel::MemoryFile file(argv[1], 8192);
  if (!file.isFileValid()) return 4;
  file.getMemory()[8191] = 'm';
  const bool grown = file.truncate(1 << 20);
  size_t disk = 0;
  file.getActualFileSize(&disk);
  // Writing over the whole mapping must be safe after the failure.
  if (file.isFileValid()) std::memset(file.getMemory(), 1, file.getFileSize() - 1);
  std::printf("grow=%d size=%zu disk=%zu valid=%d marker=%d\n", grown ? 1 : 0,
              file.getFileSize(), disk, file.isFileValid() ? 1 : 0,
              file.isFileValid() && file.getMemory()[8191] == 'm' ? 1 : 0);
  return 0;
}
