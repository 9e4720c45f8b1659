// What the tests of the download sub-chain's steps share: an initialised
// resource client over a temporary root (capture log, Tessel test stores,
// the default downloader and unzipper unless the test injects others), the
// instance's local resource manager, zip packages made with python3 and
// digested with md5sum, the local service's file endpoint serving them
// over HTTPS, and (block_recorder.h) a recorder of what one step or chain
// reported.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/processor/assetra_processor_protocol.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/config_service.h"
#include "tests/support/temp_dir.h"

class AssetraConfigItem;
class AssetraLocalResManager;
class AssetraProcessorParam;

namespace assetra::testing {

inline constexpr auto kPromptly = std::chrono::seconds(20);
inline constexpr bool kMultiProcess = true;

// The names below a folder (files only, relative, sorted).
std::vector<std::string> FilesBelow(const std::string& folder);
// How many level-4 lines of the log are exactly the message.
int ErrorLines(const AssetraCaptureLog& log, const std::string& message);
// Entries of a folder whose name contains `part` (temporary names).
std::vector<std::string> EntriesContaining(const std::string& folder, const std::string& part);

class StepEnvironment {
 public:
  // `adjust` may replace the default implementations or add others.
  explicit StepEnvironment(bool multiProcess = false,
                           const std::function<void(AssetraParam&)>& adjust = nullptr);
  ~StepEnvironment();
  StepEnvironment(const StepEnvironment&) = delete;
  StepEnvironment& operator=(const StepEnvironment&) = delete;

  LocalResEnvironment& local() { return *local_; }
  AssetraCaptureLog& log() { return local_->log(); }
  const std::shared_ptr<AssetraLocalResManager>& manager() const { return manager_; }
  std::string appRoot() const { return local_->appRoot(); }

  // A valid record whose package is `files` as "<id>.zip": md5 and
  // innerMd5 from md5sum; an address that nothing serves.
  std::shared_ptr<AssetraConfigItem> PackageRecord(const std::string& id, int version,
                                                   const PackageFiles& files);
  // The same, served: the address is the file endpoint's (the service
  // starts on first use).
  std::shared_ptr<AssetraConfigItem> ServedRecord(const std::string& id, int version,
                                                  const PackageFiles& files);
  // A param for PackageRecord's record at version 1 whose package lies at
  // the download target, as the download steps leave it.
  std::shared_ptr<AssetraProcessorParam> DownloadedParam(const std::string& id,
                                                         const PackageFiles& files);
  // The record's package as made (a copy of its bytes).
  std::string ServedPackage(const std::string& id) const;
  // The file endpoint's address of a served name, with a fault if given.
  std::string Url(const std::string& name, const std::string& fault = "");
  ka::testing::ConfigService& Service();

  // A param as the registry makes it, for the record (with a load task).
  std::shared_ptr<AssetraProcessorParam> Param(std::shared_ptr<AssetraConfigItem> config,
                                               int32_t mode = AssetraLoadMode::Update,
                                               const std::string& taskId = "");

 private:
  ka::testing::TempDir served_;
  std::unique_ptr<LocalResEnvironment> local_;
  std::shared_ptr<AssetraLocalResManager> manager_;
  std::unique_ptr<ka::testing::ConfigService> service_;
};

}  // namespace assetra::testing
