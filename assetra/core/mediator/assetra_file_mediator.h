// Unzips through the injected VANTFileProtocol; without one, every unzip
// fails with an "AssetraUnzipErrorDomain" -1 error. Stateless apart from
// the injected object; safe from any thread as far as that is.
#pragma once

#include <memory>
#include <string>

class AssetraError;
class VANTFileProtocol;

class AssetraFileMediator {
 public:
  explicit AssetraFileMediator(std::shared_ptr<VANTFileProtocol> fileProtocol);
  AssetraFileMediator(const AssetraFileMediator&) = delete;
  AssetraFileMediator& operator=(const AssetraFileMediator&) = delete;

  // Empty on success. Existing targets are accepted and left untouched;
  // passes an empty extra.
  std::shared_ptr<AssetraError> unzipFileAtPath(const std::string& zipPath,
                                                const std::string& destPath);

 private:
  const std::shared_ptr<VANTFileProtocol> fileProtocol_;
};
