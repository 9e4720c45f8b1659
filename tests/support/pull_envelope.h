// A test-side pull envelope, independent of the client's own sealing code:
// builds and signs a pull request as the configuration service expects it,
// seals it (fresh 16-character key, AES-128-CTR with a zero IV, the key
// RSA-wrapped, both Base64 in the compact envelope) and opens the
// service's answer. OpenSSL and zlib calls only; any thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "konfa_service_settings.h"
#include "tests/support/config_service.h"

namespace ka::testing {

// A pull request; ToJson() fills in the time stamp and the sign.
struct TestPull {
  std::string app_id = kTestAppId;
  std::string app_key = kTestAppKey;
  int32_t system_id = 10001;
  int32_t pull_type = 4;  // 2 scene, 3 key, 4 full
  std::string env;
  std::string guid = "user-1";
  std::vector<int64_t> scenes;
  std::vector<std::string> keys;
  std::map<std::string, std::string> custom;  // e.g. "service_fault"
  std::string sign_word = konfa::build_settings::kPullSignWord;

  std::string ToJson() const;
};

struct SealedPull {
  std::string envelope;
  std::string key;  // the 16-character request key
};

SealedPull SealPull(const std::string& pull_json, const std::string& public_key_pem =
                                                      konfa::build_settings::kServicePublicKeyPem);

struct OpenedAnswer {
  int ret_code = 0;
  std::string compressed;  // the decrypted response, still compressed
  std::string text;        // its inflated JSON text
  Json::Value response;    // that text parsed
};

// Opens {"ret_code":..,"cipher_text":..} under `key`. Throws
// std::runtime_error when the answer does not open.
OpenedAnswer OpenAnswer(const std::string& answer, const std::string& key);

}  // namespace ka::testing
