// The eight dependencies a host injects into the resource client, in slot
// order. The first three are required (AssetraParam::checkValidDepends);
// an empty optional slot means the built-in fallback. Copies share the
// objects.
#pragma once

#include <memory>

#include "platform/export.h"

class AssetraAutoUnzipProtocol;
class AssetraDownloadStorageProtocol;
class AssetraKVStorageFactoryProtocol;
class AssetraVersionControlProtocol;
class VANTDownloadProtocol;
class VANTFileProtocol;
class VANTLogProtocol;
class VANTThreadPoolProtocol;

class KA_EXPORT AssetraDependProtocol {
 public:
  AssetraDependProtocol();
  AssetraDependProtocol(const AssetraDependProtocol&);
  AssetraDependProtocol(AssetraDependProtocol&&) noexcept;
  AssetraDependProtocol& operator=(const AssetraDependProtocol&);
  AssetraDependProtocol& operator=(AssetraDependProtocol&&) noexcept;
  ~AssetraDependProtocol();

  std::shared_ptr<AssetraKVStorageFactoryProtocol> kvStorageFactoryProtocol;
  std::shared_ptr<VANTFileProtocol> fileProtocol;
  std::shared_ptr<VANTDownloadProtocol> downloadProtocol;
  std::shared_ptr<VANTThreadPoolProtocol> threadPoolProtocol;
  std::shared_ptr<AssetraVersionControlProtocol> versionControlProtocol;
  std::shared_ptr<VANTLogProtocol> logProtocol;
  std::shared_ptr<AssetraDownloadStorageProtocol> downloadStorageProtocol;
  std::shared_ptr<AssetraAutoUnzipProtocol> autoUnzipProtocol;
};
