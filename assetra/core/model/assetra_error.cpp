/*
 * Builds error values whose description is worked out once, at construction, from the user
 * information. The factories differ in the key they file the text under and in who owns the
 * result; all of them end in the same constructor.
 */
#include "assetra/core/model/assetra_error.h"

#include <utility>

#include "assetra/core/assetra_constants.h"

namespace {

// The order of the keys decides: when both are present, the message wins, even if its text is
// empty. With neither, the description is empty.
std::string descriptionOf(const AssetraError::UserInfo& userInfo) {
  for (const char* key : {assetra_constants::kMessageKey,
                          assetra_constants::kLocalizedDescriptionKey}) {
    const auto it = userInfo.find(key);
    if (it != userInfo.end()) return it->second;
  }
  return std::string();
}

}  // namespace

// descriptionOf reads the member because the parameter has already been moved from. This relies on
// userInfo_ being declared before localizedDescription_, as members are initialised in declaration
// order.
AssetraError::AssetraError(std::string domain, int32_t code, UserInfo userInfo)
    : domain_(std::move(domain)),
      code_(code),
      userInfo_(std::move(userInfo)),
      localizedDescription_(descriptionOf(userInfo_)) {}

AssetraError::AssetraError(const AssetraError&) = default;
AssetraError::AssetraError(AssetraError&&) noexcept = default;
AssetraError& AssetraError::operator=(const AssetraError&) = default;
AssetraError& AssetraError::operator=(AssetraError&&) noexcept = default;
AssetraError::~AssetraError() = default;

std::string AssetraError::domain() const { return domain_; }
int32_t AssetraError::code() const { return code_; }
AssetraError::UserInfo AssetraError::userInfo() const { return userInfo_; }
std::string AssetraError::localizedDescription() const { return localizedDescription_; }

std::shared_ptr<AssetraError> AssetraError::errorWithCode(int32_t code, std::string message) {
  return std::make_shared<AssetraError>(assetra_constants::kErrorDomain, code,
                                        UserInfo{{assetra_constants::kMessageKey, std::move(message)}});
}

std::shared_ptr<AssetraError> AssetraError::withDescription(const std::string& domain,
                                                            int32_t code,
                                                            std::string description) {
  return std::make_shared<AssetraError>(
      domain, code,
      UserInfo{{assetra_constants::kLocalizedDescriptionKey, std::move(description)}});
}

AssetraError* AssetraError::errorWithDomain(const std::string& domain, int32_t code,
                                            const UserInfo& userInfo) {
  // A bare pointer from new: it leaks unless the caller deletes it or hands it to a smart pointer.
  return new AssetraError(domain, code, userInfo);
}
