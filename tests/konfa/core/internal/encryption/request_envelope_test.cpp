/*
 * Checks sealing a pull request and opening the service's answer. Sealing makes a new AES key,
 * encrypts the request with it, wraps the key with RSA and returns envelope and key together; that
 * key is later needed to open the answer. The tests play the service with the openssl command line
 * and python3, so both directions are held against independent tools. Result codes and log lines
 * are compared for good and broken input, and secrets must not show up in the log.
 */
#include "konfa/core/internal/encryption/request_envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

#include "konfa/core/internal/util/log.h"
#include "konfa_service_settings.h"
#include "tests/support/capture_log.h"
#include "tests/support/openssl_cli.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

using ka::testing::OpensslAesCtr;
using ka::testing::OpensslBase64Decode;
using ka::testing::OpensslBase64Encode;

class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // python3 is needed beside openssl because it does the compressing for the service's side.
    if (!ka::testing::HaveProgram("openssl") || !ka::testing::HaveProgram("python3")) {
      GTEST_SKIP() << "openssl or python3 not found";
    }
    SetLogDelegate(log_);
  }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
};

// "zlib" or "gzip" with python3, "none" leaves the bytes as they are.
std::string Compress(const std::string& form, const std::string& data) {
  if (form == "none") return data;
  const auto result = ka::testing::RunPython(
      "import sys, zlib, gzip\n"
      "data = sys.stdin.buffer.read()\n"
      "out = zlib.compress(data) if sys.argv[1] == 'zlib' else gzip.compress(data)\n"
      "sys.stdout.buffer.write(out)\n",
      {form}, data);
  // An EXPECT does not stop the helper, so after a failed python3 run the caller still gets
  // whatever output there was.
  EXPECT_EQ(result.exit_code, 0);
  return result.output;
}

// The service's side of an answer: compress, encrypt under the request key
// with a zero vector, Base64.
std::string ServiceCipherText(const std::string& response_json, const std::string& key,
                              const std::string& form = "gzip") {
  return OpensslBase64Encode(OpensslAesCtr(Compress(form, response_json), key));
}

TEST_F(EnvelopeTest, SealedRequestOpensWithTheOpensslCommandLine) {
  const std::string private_key = ka::testing::DevPrivateKeyPath();
  if (private_key.empty()) GTEST_SKIP() << "the build was given a real service key";
  // A wrapped key of 128 bytes takes 172 Base64 characters: 42 full groups of three bytes give
  // 168, and the last two bytes give three characters and one "=". The pattern also fixes the
  // member order and allows no spaces.
  const std::regex layout(
      R"re(\{"pull_key":"([A-Za-z0-9+/]{171}=)","cipher_text":"([A-Za-z0-9+/=]*)",)re"
      R"re("public_key_version":1\})re");
  const std::string json = "{\n\t\"appID\" : \"app\",\n\t\"sign\" : \"secret-sign\"\n}\n";
  // "sent" is what the service should read after decrypting. It differs from "request" where a
  // zero byte cuts the text short; the length 5 there counts that byte and the four letters of
  // "tail".
  const struct {
    const char* name;
    std::string request;
    std::string sent;
  } cases[] = {
      {"request JSON", json, json},
      {"text after a zero byte is not sent", json + std::string("\0tail", 5), json},
      {"empty request", "", ""},
  };
  std::string previous_key;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This runs on the test's own thread, which keeps the first key it reads. That works because
    // the tests here that seal on this thread all pass the same PEM, and the ones with other keys
    // start threads.
    const SealedPullRequest sealed =
        SealPullRequest(c.request, build_settings::kServicePublicKeyPem);
    ASSERT_EQ(sealed.code, kEnvelopeOk);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(sealed.envelope, parts, layout)) << sealed.envelope;
    ASSERT_TRUE(std::regex_match(sealed.key, std::regex("[a-zA-Z0-9]{16}"))) << sealed.key;
    // Each request has to get a new key: in CTR mode with a fixed vector, two texts under one key
    // would share the same key stream.
    EXPECT_NE(sealed.key, previous_key);
    previous_key = sealed.key;

    const std::string unwrapped =
        ka::testing::OpensslRsaDecrypt(OpensslBase64Decode(parts[1].str()), private_key);
    // Opening the wrapped key with the private key must give the key the caller was handed, or
    // answers encrypted by the service could not be opened.
    EXPECT_EQ(unwrapped, sealed.key);
    EXPECT_EQ(OpensslAesCtr(OpensslBase64Decode(parts[2].str()), unwrapped), c.sent);
  }
  EXPECT_FALSE(log_->Contains("secret-sign"));
  // After the loop this variable holds the key of the last case.
  EXPECT_FALSE(log_->Contains(previous_key));
}

TEST_F(EnvelopeTest, SealingUnderAKeyThatIsNot1024BitsGives400) {
  ka::testing::TempDir dir;
  const std::string big = ka::testing::OpensslNewRsaKey(dir.path(), "big", 2048);
  const std::string small = ka::testing::OpensslNewRsaKey(dir.path(), "small", 512);
  // Wrapping under 2048 or 512 bits gives 256 or 64 bytes instead of the 128 that the envelope
  // needs. The private key and the plain text cannot be read as public keys, so nothing is
  // wrapped; all four end in the same code.
  for (const std::string& pem : {big, small, ka::testing::ReadFile(dir.Join("big.pem")),
                                 std::string("not a key")}) {
    // Each thread keeps the first key it reads.
    std::thread([&] {
      const SealedPullRequest sealed = SealPullRequest("{}\n", pem.c_str());
      EXPECT_EQ(sealed.code, kEnvelopeBadWrappedKey);
      EXPECT_TRUE(sealed.envelope.empty());
    }).join();
  }
}

TEST_F(EnvelopeTest, AnswersOpenWithTheirResultCodes) {
  const std::string key = "k3yK3yk3yK3yk3yK";
  // The inner response carries no code of its own, so the code checked further down has to come
  // from the outer ret_code.
  const std::string response =
      R"({"msg":"ok","context":"ctx2","configs":[)"
      R"({"key":"item","op":1,"value":"{\"config_value\":\"secret-value\"}"}]})";
  const std::string good = ServiceCipherText(response, key);
  // An empty "logged" means that the case must log nothing at all; otherwise the log has to
  // contain the given text.
  const struct {
    const char* name;
    std::string answer;
    std::string key;
    int32_t code;
    const char* logged;
  } cases[] = {
      {"gzip answer", R"({"ret_code":0,"cipher_text":")" + good + "\"}", key, kEnvelopeOk, ""},
      {"zlib answer without ret_code",
       R"({"cipher_text":")" + ServiceCipherText(response, key, "zlib") + "\"}", key, kEnvelopeOk,
       ""},
      {"failure code with a readable response", R"({"ret_code":5,"cipher_text":")" + good + "\"}",
       key, kEnvelopeServiceFailed, "Response fail, code=[5]"},
      {"failure code alone", R"({"ret_code":5})", key, kEnvelopeUndecodable,
       "DecodeKonfaPullResponse decode base64 fail"},
      {"empty cipher text", R"({"ret_code":0,"cipher_text":""})", key, kEnvelopeUndecodable,
       "DecodeKonfaPullResponse decode base64 fail"},
      {"cipher text that is not Base64", R"({"cipher_text":"@@@@"})", key, kEnvelopeUndecodable,
       "DecodeKonfaPullResponse decode base64 fail"},
      {"ret_code as a string", R"({"ret_code":"0","cipher_text":")" + good + "\"}", key,
       kEnvelopeUndecodable, "DecodeJsonProperty fail"},
      {"cipher text as a number", R"({"ret_code":0,"cipher_text":5})", key, kEnvelopeUndecodable,
       "DecodeJsonProperty fail"},
      {"answer that is not JSON", "<html>busy</html>", key, kEnvelopeUndecodable,
       "json_string to json fail"},
      {"answer that is an array", "[]", key, kEnvelopeUndecodable, "DecodeJsonProperty fail"},
      {"decrypted bytes not compressed",
       R"({"cipher_text":")" + ServiceCipherText(response, key, "none") + "\"}", key,
       kEnvelopeUndecodable, "Decrypt or decompress fail"},
      {"inflated text is no response",
       R"({"cipher_text":")" + ServiceCipherText(R"({"msg":null,"x":"secret-value"})", key) + "\"}",
       key, kEnvelopeUndecodable, "DecodeKonfaPullResponse fail"},
      {"another key", R"({"cipher_text":")" + good + "\"}", "another16charkey",
       kEnvelopeUndecodable, "Decrypt or decompress fail"},
      {"empty answer", "", key, kEnvelopeEmptyAnswer, "data or aes_key is empty"},
      {"empty key", R"({"cipher_text":")" + good + "\"}", "", kEnvelopeEmptyAnswer,
       "data or aes_key is empty"},
      {"short key", R"({"cipher_text":")" + good + "\"}", key.substr(0, 15), kEnvelopeUndecodable,
       "aes_key is 15 bytes"},
      {"long key", R"({"cipher_text":")" + good + "\"}", key + "x", kEnvelopeUndecodable,
       "aes_key is 17 bytes"},
  };
  // With a wrong key of the right length, CTR decryption itself still yields bytes, as the mode
  // has no integrity check. The mistake is noticed when those bytes do not decompress, so that
  // case shares its message with the uncompressed one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Many cases expect the same message, and the successful ones expect an empty log, so lines
    // must not carry over.
    log_->Clear();
    KonfaPullResponse decoded;
    EXPECT_EQ(OpenPullAnswer(c.answer, c.key, decoded), c.code) << log_->Text();
    if (*c.logged == '\0') {
      EXPECT_TRUE(log_->Lines().empty()) << log_->Text();
    } else {
      EXPECT_TRUE(log_->Contains(c.logged)) << log_->Text();
    }
    // A service failure with a readable response still fills in the decoded members, just as
    // success does, so callers get the message along with the code.
    if (c.code == kEnvelopeOk || c.code == kEnvelopeServiceFailed) {
      // The zlib case has no ret_code and must read as 0; the failure case passes its 5 on.
      EXPECT_EQ(decoded.code.value, c.code == kEnvelopeOk ? 0 : 5);
      EXPECT_EQ(decoded.msg.value, "ok");
      EXPECT_EQ(decoded.context.value, "ctx2");
      ASSERT_EQ(decoded.configs.value.size(), 1u);
      EXPECT_EQ(decoded.configs.value[0].value.value, R"({"config_value":"secret-value"})");
    }
    EXPECT_FALSE(log_->Contains("secret-value")) << "clear answers never reach the log";
    // The first 15 characters also occur in the full, the short and the long key, so one search
    // covers those three.
    EXPECT_FALSE(log_->Contains(key.substr(0, 15))) << "nor the key";
  }
}

TEST_F(EnvelopeTest, SealedRequestAndAnswerMeetInTheMiddle) {
  // The answer to a sealed request opens with the key sealing returned.
  const SealedPullRequest sealed = SealPullRequest("{}\n", build_settings::kServicePublicKeyPem);
  ASSERT_EQ(sealed.code, kEnvelopeOk);
  // The response holds nothing but "msg", so this also shows that the context and the configs may
  // be absent.
  const std::string answer =
      R"({"ret_code":0,"cipher_text":")" + ServiceCipherText(R"({"msg":"m"})", sealed.key) + "\"}";
  KonfaPullResponse decoded;
  EXPECT_EQ(OpenPullAnswer(answer, sealed.key, decoded), kEnvelopeOk) << log_->Text();
  EXPECT_EQ(decoded.msg.value, "m");
}

}  // namespace
}  // namespace konfa
