// What the steps of the download sub-chain share: the package's
// cross-process lock, the package's expected digest, the errors they
// report, temporary names beside a final path, and the completion call.
// Stateless apart from a process-wide counter for temporary names; safe
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "assetra/core/processor/assetra_processor_protocol.h"

class AssetraConfigItem;
class AssetraError;
class AssetraMediatorCenter;
class MultiProcessFileOperateSynchronizer;

class AssetraProcessorUtil {
 public:
  // A lock object on the path's lock file, already locked (or given up
  // after its attempts). Enabled only with the multi-process switch on
  // and a path: an empty path never names a ".lock" in the working
  // directory. Unlocks when released.
  static std::shared_ptr<MultiProcessFileOperateSynchronizer> lockPath(
      const std::shared_ptr<AssetraProcessorParam>& param, const std::string& path);

  // secretMd5 for an encrypted package, md5 otherwise.
  static std::string expectedMd5(const AssetraConfigItem& config);

  // Domain "AssetraLocalResErrorDomain", the text under "LocalizedDescription".
  static std::shared_ptr<AssetraError> localResError(int32_t code, const std::string& description);

  // path + "." + kind + "-<pid>-<n>": unique in this process and beside
  // the path, so it shares the lock group of the path's version folder.
  static std::string temporaryPath(const std::string& path, const char* kind);

  // The param's mediator centre, or empty once it has been released.
  static std::shared_ptr<AssetraMediatorCenter> mediatorCenter(
      const std::shared_ptr<AssetraProcessorParam>& param);

  // Calls the block when it is not empty.
  static void complete(const AssetraProcessorCompletionBlock& block, bool success,
                       std::shared_ptr<AssetraError> error,
                       std::shared_ptr<AssetraProcessorParam> param);
};
