// The configuration service's side of the envelope for tests, written with
// OpenSSL and zlib directly (none of the client's envelope code, so a
// symmetric fault cannot hide): it opens a request envelope with the
// development private key and seals answers under the request's key.
// Thread-safe after construction.
#pragma once

#include <json/value.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace konfa::testing {

class ServiceDouble {
 public:
  ServiceDouble();

  // False when the build was given a real service key (no private half).
  bool Available() const { return private_key_ != nullptr; }

  struct OpenedRequest {
    bool ok = false;
    std::string key;      // unwrapped from "pull_key"
    std::string json;     // the clear request text
    Json::Value request;  // and parsed
  };
  OpenedRequest Open(const std::string& envelope) const;

  // {"ret_code":N,"cipher_text":Base64(AES-128-CTR(gzip(response_json)))}
  // under `key` and a zero vector.
  std::string Answer(const std::string& response_json, const std::string& key,
                     int ret_code = 0) const;

  // The two halves of Answer, for callers that compress a response once
  // and seal it for many requests.
  static std::string Gzip(const std::string& text);
  static std::string SealCompressed(const std::string& compressed, const std::string& key,
                                    int ret_code = 0);

 private:
  std::shared_ptr<EVP_PKEY> private_key_;
};

}  // namespace konfa::testing
