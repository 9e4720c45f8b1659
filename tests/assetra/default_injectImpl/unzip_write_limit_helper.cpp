// Unzips an archive with the default unzipper while the process may write
// files of at most <limit> bytes (SIGXFSZ ignored, so a longer write
// fails), and prints the result: "ok", or the error's code and text.
// Usage: unzip_write_limit_helper <archive> <destination> <limit bytes>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <archive> <destination> <limit bytes>\n", argv[0]);
    return 2;
  }
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{std::strtoul(argv[3], nullptr, 10), RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  const auto error = AssetraFileImpl().unzipFileAtPath(argv[1], argv[2], true, "");
  if (error) {
    std::printf("%d %s\n", error->code(), error->localizedDescription().c_str());
  } else {
    std::printf("ok\n");
  }
  return 0;
}
