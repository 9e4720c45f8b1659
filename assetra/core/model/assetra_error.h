// The resource client's error value: domain, code, user information and
// a localized description. Made where a failure is found, handed to
// callbacks by shared pointer and never changed; read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/export.h"

class KA_EXPORT AssetraError {
 public:
  using UserInfo = std::unordered_map<std::string, std::string>;

  // The description is the text under "message", or else under
  // "LocalizedDescription", whichever the user information holds.
  AssetraError(std::string domain, int32_t code, UserInfo userInfo);
  AssetraError(const AssetraError&);
  AssetraError(AssetraError&&) noexcept;
  AssetraError& operator=(const AssetraError&);
  AssetraError& operator=(AssetraError&&) noexcept;
  ~AssetraError();

  std::string domain() const;
  int32_t code() const;
  UserInfo userInfo() const;
  std::string localizedDescription() const;

  // Domain "AssetraErrorDomain", the text under "message".
  static std::shared_ptr<AssetraError> errorWithCode(int32_t code, std::string message);
  // The given domain and code, the text under "LocalizedDescription".
  static std::shared_ptr<AssetraError> withDescription(const std::string& domain, int32_t code,
                                                       std::string description);
  // A new error that the caller owns (wrap it in a shared pointer).
  static AssetraError* errorWithDomain(const std::string& domain, int32_t code,
                                       const UserInfo& userInfo);

 private:
  std::string domain_;
  int32_t code_;
  UserInfo userInfo_;
  std::string localizedDescription_;
};
