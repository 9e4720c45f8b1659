// Fault modes of the local configuration service, per run (--fault, the
// file's "fault"), per pull (its custom property "service_fault") or per
// file download (its query's "fault"):
//   none, status:<code>, redirect[:<code>], redirect_chain:<n>,
//   redirect_http, empty, garbage, ret_code:<n>, stall, handshake_stall,
//   reset, slow_body, gzip_encoding, truncate, no_length, chunked
// Content faults change the answer; transport faults how it is sent.
#pragma once

#include <optional>
#include <string>

namespace config_service {

enum class FaultKind {
  kNone,
  kStatus,          // answer with this HTTP status
  kRedirect,        // a 3xx with a Location header
  kRedirectChain,   // n relative 302s, one less each, before the answer
  kRedirectHttp,    // a 302 to the same path on the plain listener
  kEmpty,           // status 200, empty body
  kGarbage,         // status 200, a body that is no JSON
  kRetCode,         // a valid cipher text under a non-zero "ret_code"
  kStall,           // hold the request unanswered
  kHandshakeStall,  // hold the connection before the TLS handshake
  kReset,           // reset the connection after reading the request
  kSlowBody,        // the answer's body in pieces, with pauses between
  kGzipEncoding,    // the whole answer with HTTP Content-Encoding: gzip
  kTruncate,        // the full Content-Length, half the body, then the end
  kNoLength,        // no Content-Length: the body ends when the connection does
  kChunked,         // the body in chunked transfer encoding
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int number = 0;    // status, redirect status, chain length or ret_code
  std::string text;  // as given
};

std::optional<Fault> ParseFault(const std::string& text);

}  // namespace config_service
