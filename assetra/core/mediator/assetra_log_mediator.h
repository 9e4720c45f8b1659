// Hands the resource client's finished log lines to the injected logger
// with the tag "[Assetra]". Without a logger, or when it throws, the line
// is dropped: logging never fails its caller (it runs in destructors and
// in workers' error handlers). Safe from any thread as far as the
// injected logger is.
#pragma once

#include <memory>
#include <string>

class VANTLogProtocol;

class AssetraLogMediator {
 public:
  explicit AssetraLogMediator(std::shared_ptr<VANTLogProtocol> logProtocol);
  AssetraLogMediator(const AssetraLogMediator&) = delete;
  AssetraLogMediator& operator=(const AssetraLogMediator&) = delete;

  // An empty message is dropped.
  void log(int level, const std::string& file, int line, const std::string& function,
           const std::string& message) noexcept;

 private:
  const std::shared_ptr<VANTLogProtocol> logProtocol_;
};
