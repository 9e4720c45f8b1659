#include "assetra/core/download/assetra_file_download_token.h"

#include <utility>

AssetraFileDownloadToken::AssetraFileDownloadToken(std::string url, std::string path,
                                                   VANTDownloadPriority priority,
                                                   VANTDownloadProgress progress,
                                                   VANTDownloadCompletion completion)
    : url(std::move(url)),
      path(std::move(path)),
      priority(priority),
      progress(std::move(progress)),
      completion(std::move(completion)) {}

AssetraFileDownloadToken::~AssetraFileDownloadToken() = default;

bool AssetraFileDownloadToken::cancel() {
  std::shared_ptr<VANTDownloadTaskProtocol> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task = task_;
  }
  // Outside the lock: the implementation may end the transfer right here.
  return task ? task->cancel() : false;
}

void AssetraFileDownloadToken::setTask(std::shared_ptr<VANTDownloadTaskProtocol> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!finished_.load()) task_ = std::move(task);
}

bool AssetraFileDownloadToken::markFinished() {
  if (finished_.exchange(true)) return false;
  std::shared_ptr<VANTDownloadTaskProtocol> released;
  {
    // The handle may hold the completion that holds this token.
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(task_);
  }
  return true;
}
