// Runs the default downloader or unzipper while the process may write
// files of at most <limit> bytes (SIGXFSZ ignored, so a longer write fails
// with EFBIG), and prints what it reported.
//   write_limit_helper <limit> download <url> <output path>
//     code <n> / error <code> <text> / log <level> <function> <message> /
//     file kept|gone
//   write_limit_helper <limit> unzip <archive> <destination>
//     ok, or <code> <text>
#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_capture_log.h"

namespace {

int Download(const char* url, const char* path) {
  const auto log = assetra::testing::InstallCaptureLog();
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int code = 0;
  std::shared_ptr<AssetraError> error;
  AssetraDownloadImpl downloader;
  downloader.downloadWithUrl(url, path, VANTDownloadPriorityDefault, nullptr,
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
  std::printf("file %s\n", std::filesystem::exists(path) ? "kept" : "gone");
  return 0;
}

int Unzip(const char* archive, const char* dest) {
  const auto error = AssetraFileImpl().unzipFileAtPath(archive, dest, true, "");
  if (error) {
    std::printf("%d %s\n", error->code(), error->localizedDescription().c_str());
  } else {
    std::printf("ok\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 5 ? argv[2] : "";
  if (mode != "download" && mode != "unzip") {
    std::fprintf(stderr, "usage: %s <limit> download <url> <output> | unzip <archive> <dest>\n",
                 argv[0]);
    return 2;
  }
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{std::strtoul(argv[1], nullptr, 10), RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  return mode == "download" ? Download(argv[3], argv[4]) : Unzip(argv[3], argv[4]);
}
