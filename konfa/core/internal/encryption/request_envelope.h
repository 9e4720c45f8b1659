// Sealing a pull request into the envelope the configuration service
// reads, and opening its answer back into a pull response. Plain functions
// with no queue and no network; the request manager calls them on whatever
// thread sends or completes. The only state is the per-thread RSA key of
// konfa_rsa. Neither writes the clear request, the answer or the key text
// to the log.
#pragma once

#include <cstdint>
#include <string>

#include "konfa/core/internal/net/protocol_messages.h"

namespace konfa {

// Result codes of sealing and opening (the request's outcome codes).
inline constexpr int32_t kEnvelopeOk = 0;
inline constexpr int32_t kEnvelopeServiceFailed = 200;   // ret_code is not 0
inline constexpr int32_t kEnvelopeEmptyAnswer = 201;     // answer or key text empty
inline constexpr int32_t kEnvelopeUndecodable = 202;     // opening or decoding failed
inline constexpr int32_t kEnvelopeBadWrappedKey = 400;   // wrapped key not 128 bytes

struct SealedPullRequest {
  int32_t code = kEnvelopeOk;  // kEnvelopeOk or kEnvelopeBadWrappedKey
  std::string envelope;        // the request body; empty unless code is kEnvelopeOk
  std::string key;             // the 16-character key the answer is opened with
};

// Encrypts `request_json` (up to its first zero byte) under a fresh key and
// wraps the key with `public_key_pem` (the first PEM this thread passes is
// the one it keeps; see konfa_rsa.h). Throws std::runtime_error when the
// random generator or the cipher fails (the caller's 501).
SealedPullRequest SealPullRequest(const std::string& request_json, const char* public_key_pem);

// Opens the service's answer with the request's key. Returns kEnvelopeOk
// with `response` filled (its code 0), kEnvelopeServiceFailed with the
// decoded response whose code is the answer's ret_code,
// kEnvelopeEmptyAnswer, or kEnvelopeUndecodable (also for a key that is
// not 16 bytes). Never throws; each failure is logged at ERROR.
int32_t OpenPullAnswer(const std::string& answer, const std::string& key,
                       KonfaPullResponse& response);

}  // namespace konfa
