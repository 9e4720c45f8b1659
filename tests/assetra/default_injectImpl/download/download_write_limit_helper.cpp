// Downloads one address with the default downloader while the process may
// write files of at most <limit> bytes (SIGXFSZ ignored, so a longer write
// fails), and prints what the download reported:
//   code <n> / error <code> <text> / log <level> <function> <message> /
//   file kept|gone
// Usage: download_write_limit_helper <url> <output path> <limit bytes>
#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_capture_log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <url> <output path> <limit bytes>\n", argv[0]);
    return 2;
  }
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{std::strtoul(argv[3], nullptr, 10), RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  const auto log = assetra::testing::InstallCaptureLog();

  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int code = 0;
  std::shared_ptr<AssetraError> error;
  AssetraDownloadImpl downloader;
  downloader.downloadWithUrl(argv[1], argv[2], VANTDownloadPriorityDefault, nullptr,
                             [&](int result, std::shared_ptr<AssetraError> failure) {
                               std::lock_guard<std::mutex> lock(mutex);
                               code = result;
                               error = std::move(failure);
                               done = true;
                               done_cv.notify_all();
                             });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return 4;
  }
  konfa::WaitForNetworkTasks(30000);
  std::printf("code %d\n", code);
  if (error) std::printf("error %d %s\n", error->code(), error->localizedDescription().c_str());
  for (const auto& line : log->Lines()) {
    std::printf("log %d %s %s\n", line.level, line.function.c_str(), line.message.c_str());
  }
  std::printf("file %s\n", std::filesystem::exists(argv[2]) ? "kept" : "gone");
  return 0;
}
