/*
 * Turns the text of a fault mode into a Fault, or into nullopt when the name is unknown or its
 * number is out of range. Text without a colon is looked up whole in a table; text with one is
 * split there, and the name decides which numbers are accepted.
 */
#include "tools/config_service/fault.h"

#include <cstdlib>
#include <map>

namespace config_service {
namespace {

std::optional<int> ParseNumber(const std::string& text) {
  // Nine characters hold at most 999999999, which fits an int, so the cast below cannot lose
  // digits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<Fault> ParseFault(const std::string& text) {
  static const std::map<std::string, FaultKind> kPlain = {
      {"none", FaultKind::kNone},
      {"empty", FaultKind::kEmpty},
      {"garbage", FaultKind::kGarbage},
      {"stall", FaultKind::kStall},
      {"handshake_stall", FaultKind::kHandshakeStall},
      {"reset", FaultKind::kReset},
      {"slow_body", FaultKind::kSlowBody},
      {"gzip_encoding", FaultKind::kGzipEncoding},
      {"redirect", FaultKind::kRedirect},
      {"redirect_http", FaultKind::kRedirectHttp},
      {"truncate", FaultKind::kTruncate},
      {"no_length", FaultKind::kNoLength},
      {"chunked", FaultKind::kChunked},
  };
  Fault fault;
  fault.text = text;
  const auto colon = text.find(':');
  const std::string name = text.substr(0, colon);
  if (colon == std::string::npos) {
    const auto it = kPlain.find(name);
    if (it == kPlain.end()) return std::nullopt;
    fault.kind = it->second;
    // A bare "redirect" behaves like "redirect:302"; other plain modes leave the number at 0.
    if (fault.kind == FaultKind::kRedirect) fault.number = 302;
    return fault;
  }
  // Everything after the first colon must be the number, so "status:404:1" is refused. "status"
  // alone is refused above, as the table does not hold it.
  const std::optional<int> number = ParseNumber(text.substr(colon + 1));
  if (!number) return std::nullopt;
  fault.number = *number;
  if (name == "status" && *number >= 100 && *number <= 599) {
    fault.kind = FaultKind::kStatus;
  } else if (name == "redirect" && *number >= 300 && *number <= 399) {
    fault.kind = FaultKind::kRedirect;
  } else if (name == "redirect_chain" && *number >= 0 && *number <= 100) {
    fault.kind = FaultKind::kRedirectChain;
  } else if (name == "ret_code" && *number != 0) {
    fault.kind = FaultKind::kRetCode;
  } else {
    return std::nullopt;
  }
  return fault;
}

}  // namespace config_service
