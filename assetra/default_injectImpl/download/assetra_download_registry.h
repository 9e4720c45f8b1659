// The open downloads of one AssetraDownloadImpl. Co-owned by the
// implementation, its tokens and their threads, so an implementation may
// go while its transfers run. Whoever takes a token out first (its
// finished thread or a cancel) reports its completion; the other stays
// silent. The mutex guards only the list; callbacks run outside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AssetraDownloadToken;

class AssetraDownloadRegistry {
 public:
  AssetraDownloadRegistry() = default;
  AssetraDownloadRegistry(const AssetraDownloadRegistry&) = delete;
  AssetraDownloadRegistry& operator=(const AssetraDownloadRegistry&) = delete;

  // Registers the token and calls `start` (which starts its thread) under
  // the lock. When `start` throws, the token is taken out again and the
  // error passes on.
  void registerAndStart(const std::shared_ptr<AssetraDownloadToken>& token,
                        const std::function<void()>& start);
  // Takes the token out, by identity; true when it was open.
  bool take(const AssetraDownloadToken* token);
  // When the token is open: takes it out, cancels its transfer and reports
  // (200, "cancel download") on the calling thread. True when it was open.
  bool cancel(const std::shared_ptr<AssetraDownloadToken>& token);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AssetraDownloadToken>> tokens_;
};
