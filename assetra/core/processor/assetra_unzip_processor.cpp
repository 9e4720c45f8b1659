/*
 * Turns a package into a ready folder, or passes it on when no unpacking is wanted.
 * processWithParam settles the cases that need no file work first, then takes the package's lock
 * and either accepts a filled destination or calls unzipInto. That method does all its writing in
 * a staging folder and makes the result visible with a single rename. Failures end in fail, which
 * is called outside the locked block. A failed unpacking also deletes the package, while the
 * earlier failures leave the disk as it was.
 */
#include "assetra/core/processor/assetra_unzip_processor.h"

#include <exception>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/mediator/assetra_auto_unzip_mediator.h"
#include "assetra/core/mediator/assetra_file_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_processor_util.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "assetra/core/util/assetra_util.h"
#include "platform/file.h"
#include "platform/path_rename.h"

namespace {

constexpr int32_t kUnzipErrorCode = 3001;
constexpr int32_t kStageUnzipping = 10;
constexpr int32_t kStageFailed = 11;

constexpr char kStagingSuffix[] = "unzip";
// Names left by killed runs of a process with the same id are skipped.
constexpr int kStagingAttempts = 16;

// A folder with at least one entry. One that cannot be listed has none.
bool isFilledFolder(const std::string& path) {
  // A plain file at the path gives false too, because isDirectory stays false for it.
  bool isDirectory = false;
  if (!AssetraUtil::fileExistsAtPath(path, &isDirectory) || !isDirectory) return false;
  try {
    return !AssetraFileHelper::contentsOfDirectory(path).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// removeFileAtPath logs an error for a missing path, so the check keeps an ordinary absence out of
// the log.
void removeIfPresent(const std::string& path) {
  if (AssetraUtil::fileExistsAtPath(path, nullptr)) AssetraFileHelper::removeFileAtPath(path);
}

}  // namespace

AssetraUnzipProcessor::AssetraUnzipProcessor() = default;

AssetraUnzipProcessor::~AssetraUnzipProcessor() = default;

AssetraProcessorQueueType AssetraUnzipProcessor::queueType() {
  return AssetraProcessorQueueType::IO;
}

void AssetraUnzipProcessor::processWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                             int32_t isAsync,
                                             AssetraProcessorProgressBlock progressBlock,
                                             AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock), completionBlock);
  const std::shared_ptr<AssetraMediatorCenter> center = AssetraProcessorUtil::mediatorCenter(param);
  if (!center) {
    fail(param, completionBlock, "AssetraMediatorCenter released");
    return;
  }
  // Kept packed: the step succeeds without a stage report, without the lock and with localPath as
  // it was.
  if (!center->autoUnzipMediator()->needUnzip(param->appInfo, param->configItem)) {
    AssetraProcessorUtil::complete(completionBlock, true, nullptr, std::move(param));
    return;
  }
  const std::string destination =
      param->localResManager->resFolderPathWithConfig(param->configItem);
  if (destination.empty()) {
    fail(param, completionBlock, "no destination");
    return;
  }
  // Copied out of param, which is moved away on the success path.
  const std::string package = param->sourceLocalPath;
  std::string failure;
  {
    // The success path unlocks by hand because its completion runs inside this block. The failure
    // path leaves the block first, which drops this reference to the lock, and calls fail
    // afterwards.
    const std::shared_ptr<MultiProcessFileOperateSynchronizer> lock =
        AssetraProcessorUtil::lockPath(param, package);
    reportStageWithError(kStageUnzipping, nullptr);
    // The order matters: a filled destination short-circuits the unzip, so a package already
    // unpacked by another load is not unpacked again. Checking under the lock lets a load that
    // waited for it see the other one's result.
    if (isFilledFolder(destination) ||
        unzipInto(center->fileMediator().get(), package, destination, &failure)) {
      param->localPath = destination;
      lock->unlockFileOperate();
      AssetraProcessorUtil::complete(completionBlock, true, nullptr, std::move(param));
      return;
    }
    // The next load starts from a fresh download.
    AssetraFileHelper::removeFileAtPath(package);
    AssetraFileHelper::removeFileAtPath(destination);
  }
  fail(param, completionBlock, failure);
}

bool AssetraUnzipProcessor::unzipInto(AssetraFileMediator* fileMediator, const std::string& package,
                                      const std::string& destination, std::string* failure) {
  // An injected storage may name a folder whose parent is not there yet.
  AssetraFileHelper::ensureDirectoryExist(destination, false);
  std::string staging;
  // Only kCreated leaves the loop, so the staging folder is new and holds nothing from another
  // run. A name already taken leads to another try, and any other result fails at once. With 16
  // attempts the counter runs from 0 to 15; a taken name at 15 gives 15 + 1 >= 16 and ends the
  // search.
  for (int attempt = 0;; ++attempt) {
    staging = AssetraProcessorUtil::temporaryPath(destination, kStagingSuffix);
    const platform::MakeDirectoryResult made =
        platform::MakeDirectory(platform::utf8ToWidePath(staging));
    if (made == platform::MakeDirectoryResult::kCreated) break;
    if (made != platform::MakeDirectoryResult::kExists || attempt + 1 >= kStagingAttempts) {
      *failure = "cannot create " + staging + ": " + platform::ErrorText(platform::LastError());
      return false;
    }
  }
  const std::shared_ptr<AssetraError> error = fileMediator->unzipFileAtPath(package, staging);
  if (error) {
    *failure = error->localizedDescription();
    removeIfPresent(staging);
    return false;
  }
  // The destination is either untouched or complete at every moment, since the files arrive in one
  // rename. A target that gained entries since the isFilledFolder check counts as success, and
  // only this run's copy is dropped.
  switch (platform::RenamePath(platform::utf8ToWidePath(staging),
                               platform::utf8ToWidePath(destination))) {
    case platform::RenameResult::kRenamed:
      return true;
    case platform::RenameResult::kTargetNotEmpty:
      // Filled by another unzip meanwhile: that one is kept.
      removeIfPresent(staging);
      return true;
    case platform::RenameResult::kFailed:
      break;
  }
  *failure = "cannot move " + staging + " onto " + destination + ": " +
             platform::ErrorText(platform::LastError());
  // Comes after the message is built, because removing files could overwrite the error that
  // LastError reports.
  removeIfPresent(staging);
  return false;
}

// Stage 11 is reported before the completion, and both carry the same error object. The caller
// must have let go of the package's lock by then.
void AssetraUnzipProcessor::fail(const std::shared_ptr<AssetraProcessorParam>& param,
                                 const AssetraProcessorCompletionBlock& completionBlock,
                                 const std::string& reason) {
  ASSETRA_LOG(4, "AssetraUnzipProcessor::processWithParam", "解压失败: " + reason);
  const std::shared_ptr<AssetraError> error =
      AssetraProcessorUtil::localResError(kUnzipErrorCode, "解压失败, " + reason);
  reportStageWithError(kStageFailed, error);
  AssetraProcessorUtil::complete(completionBlock, false, error, param);
}
