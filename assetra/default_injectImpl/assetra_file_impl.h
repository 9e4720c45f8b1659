// The resource client's default unzipper: unpacks a zip archive (zip64
// included) entry by entry into a destination folder. Names that would
// leave the folder, links and encrypted entries are never written out as
// such; existing targets are never replaced. Keeps no state: calls for
// different archives and destinations may run at once from any thread;
// two calls into one destination race on its files.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/vant_file_protocol.h"
#include "platform/export.h"

class KA_EXPORT AssetraFileImpl : public VANTFileProtocol {
 public:
  AssetraFileImpl() = default;
  AssetraFileImpl(const AssetraFileImpl&) = delete;
  AssetraFileImpl& operator=(const AssetraFileImpl&) = delete;

  // The process-wide instance, made on first use.
  static std::shared_ptr<AssetraFileImpl> sharedInstance();

  // Empty on success; otherwise "com.assetra.error.file" 1 to 7 with the
  // failed step's message and the archive's path (the entry's target path
  // for 4). Files written before a failure stay. `acceptExisting` false
  // stops at the first file entry whose target exists (4); true leaves
  // such targets untouched. `extra` is not read.
  std::shared_ptr<AssetraError> unzipFileAtPath(const std::string& zipPath,
                                                const std::string& destPath, bool acceptExisting,
                                                const std::string& extra) override;
};
