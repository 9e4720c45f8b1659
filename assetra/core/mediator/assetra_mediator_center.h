// The eight mediators built from one AssetraParam: every use of an
// injected dependency goes through one of them. Built on the initSDK
// caller's thread (log, file, key-value factory, download, thread,
// version control, download storage, auto-unzip); the constructor throws
// std::runtime_error when no key-value factory is injected. Read without
// a lock afterwards. Released in reverse member order (auto-unzip first,
// file last); releasing it stops the operation queues, then calls the
// release observers, on the thread that let go of it last.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_depend_protocol.h"

class AssetraAutoUnzipMediator;
class AssetraDownloadMediator;
class AssetraDownloadStorageMediator;
class AssetraFileMediator;
class AssetraKVStorageFactoryMediator;
class AssetraLogMediator;
class AssetraThreadMediator;
class AssetraVersionControlMediator;

class AssetraMediatorCenter {
 public:
  AssetraMediatorCenter(AssetraDependProtocol depends, std::string downloadStorageRootPath,
                        std::string kvRootPath, bool isMultiProcess);
  ~AssetraMediatorCenter();
  AssetraMediatorCenter(const AssetraMediatorCenter&) = delete;
  AssetraMediatorCenter& operator=(const AssetraMediatorCenter&) = delete;

  const std::shared_ptr<AssetraFileMediator>& fileMediator() const { return fileMediator_; }
  const std::shared_ptr<AssetraKVStorageFactoryMediator>& kvStorageFactoryMediator() const {
    return kvStorageFactoryMediator_;
  }
  const std::shared_ptr<AssetraDownloadMediator>& downloadMediator() const {
    return downloadMediator_;
  }
  const std::shared_ptr<AssetraLogMediator>& logMediator() const { return logMediator_; }
  const std::shared_ptr<AssetraThreadMediator>& threadMediator() const { return threadMediator_; }
  const std::shared_ptr<AssetraVersionControlMediator>& versionControlMediator() const {
    return versionControlMediator_;
  }
  const std::shared_ptr<AssetraDownloadStorageMediator>& downloadStorageMediator() const {
    return downloadStorageMediator_;
  }
  const std::shared_ptr<AssetraAutoUnzipMediator>& autoUnzipMediator() const {
    return autoUnzipMediator_;
  }

  // Called once when the centre is released, after it has let go of every
  // mediator (so its queues have stopped, unless a copy of the thread
  // mediator is still in use), so that work that waited on them can be
  // ended. Safe from any thread; a throw from an observer is swallowed.
  void addReleaseObserver(std::function<void()> observer);

 private:
  // First member, so it goes last: after the thread mediator.
  class ReleaseObservers {
   public:
    ReleaseObservers() = default;
    ~ReleaseObservers();
    ReleaseObservers(const ReleaseObservers&) = delete;
    ReleaseObservers& operator=(const ReleaseObservers&) = delete;
    void add(std::function<void()> observer);

   private:
    std::mutex mutex_;
    std::vector<std::function<void()>> observers_;
  };

  ReleaseObservers releaseObservers_;
  std::shared_ptr<AssetraFileMediator> fileMediator_;
  std::shared_ptr<AssetraKVStorageFactoryMediator> kvStorageFactoryMediator_;
  std::shared_ptr<AssetraDownloadMediator> downloadMediator_;
  std::shared_ptr<AssetraLogMediator> logMediator_;
  std::shared_ptr<AssetraThreadMediator> threadMediator_;
  std::shared_ptr<AssetraVersionControlMediator> versionControlMediator_;
  std::shared_ptr<AssetraDownloadStorageMediator> downloadStorageMediator_;
  std::shared_ptr<AssetraAutoUnzipMediator> autoUnzipMediator_;
};
