// The host's unzip implementation, injected through AssetraParam. Called
// on io-queue workers, several archives at once.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"

class AssetraError;

class KA_EXPORT VANTFileProtocol {
 public:
  // Empty on success, the failure otherwise. acceptExisting: a target
  // that exists already is accepted and left untouched (false: the unzip
  // stops there with an error).
  virtual std::shared_ptr<AssetraError> unzipFileAtPath(const std::string& zipPath,
                                                        const std::string& destPath,
                                                        bool acceptExisting,
                                                        const std::string& extra) = 0;
  virtual ~VANTFileProtocol();
};
