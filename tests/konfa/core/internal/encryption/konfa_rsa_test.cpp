/*
 * Checks reading RSA public keys from PEM text, wrapping short texts with them and logging
 * OpenSSL's errors. Keys are made by the openssl command line, which also opens the wrapped texts.
 * Because a thread holds on to the first key it reads, tests that wrap do so on new threads, where
 * earlier tests leave no key behind. The error queue is per thread too, so it is inspected on the
 * thread that filled it.
 */
#include "konfa/core/internal/encryption/konfa_rsa.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <functional>
#include <thread>

#include "konfa/core/internal/util/log.h"
#include "konfa_service_settings.h"
#include "tests/support/capture_log.h"
#include "tests/support/openssl_cli.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

// The key object is per thread: every call that passes a key of its own
// runs on a thread of its own.
void OnFreshThread(const std::function<void()>& work) { std::thread(work).join(); }

class RsaTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, while TearDown still runs and resets the log
  // delegate.
  void SetUp() override {
    if (!ka::testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not found";
    SetLogDelegate(log_);
  }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  ka::testing::TempDir dir_;
};

TEST_F(RsaTest, ReadsOnlyRsaPublicKeysInBothPemForms) {
  const std::string spki = ka::testing::OpensslNewRsaKey(dir_.path(), "spki", 1024);
  const std::string pkcs1 = ka::testing::OpensslNewRsaKey(dir_.path(), "pkcs1", 1024, true);
  // The helper returns the public key and leaves the private one in the directory under the given
  // name.
  const std::string private_pem = ka::testing::ReadFile(dir_.Join("spki.pem"));
  const std::string ec_public =
      ka::testing::RunProgram({"sh", "-c",
                               "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 | "
                               "openssl pkey -pubout"})
          .output;
  // Makes sure the helper really gave the other PEM form; otherwise the first two cases would test
  // the same thing.
  ASSERT_NE(pkcs1.find("BEGIN RSA PUBLIC KEY"), std::string::npos);
  const struct {
    const char* name;
    std::string pem;
    bool public_key;
    bool read;
  } cases[] = {
      {"SubjectPublicKeyInfo", spki, true, true},
      {"PKCS#1 public key", pkcs1, true, true},
      {"public-key flag false", spki, false, false},
      {"private key", private_pem, true, false},
      {"EC public key", ec_public, true, false},
      {"header with a broken body", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       true, false},
      {"text before the header", "\n" + spki, true, false},
      {"not a PEM", "hello", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKey key = CreateRsaFromPem(c.pem.c_str(), c.public_key);
    EXPECT_EQ(key != nullptr, c.read);
    if (key) {
      EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
    }
    // Refused keys leave entries in this thread's OpenSSL error queue; they are dropped so that
    // they do not pile up across cases.
    ERR_clear_error();
  }
  EXPECT_EQ(CreateRsaFromPem(nullptr, true), nullptr);
}

TEST_F(RsaTest, WrappedKeyOpensWithThePrivateKey) {
  const std::string private_key = ka::testing::DevPrivateKeyPath();
  if (private_key.empty()) GTEST_SKIP() << "the build was given a real service key";
  const std::string text = "abcdefghABCDEFGH";
  // PKCS#1 v1.5 padding takes at least 11 bytes, and a 1024-bit key works on 128: 128 - 11 = 117.
  const std::string longest(117, 'k');
  OnFreshThread([&] {
    const std::string wrapped = RsaEncryptWithBuiltInKey(text.c_str());
    ASSERT_EQ(wrapped.size(), 128u);
    EXPECT_EQ(ka::testing::OpensslRsaDecrypt(wrapped, private_key), text);
    EXPECT_EQ(ka::testing::OpensslRsaDecrypt(RsaEncryptWithBuiltInKey(longest.c_str()), private_key),
              longest);
    EXPECT_TRUE(RsaEncryptWithBuiltInKey(std::string(118, 'k').c_str()).empty())
        << "PKCS#1 v1.5 leaves 117 bytes for a 1024-bit key";
    EXPECT_TRUE(RsaPublicEncrypt(nullptr, build_settings::kServicePublicKeyPem, true).empty());
    // The thread already holds a key by now, yet a null PEM still gives an empty result.
    EXPECT_TRUE(RsaPublicEncrypt(text.c_str(), nullptr, true).empty());
  });
}

TEST_F(RsaTest, EachThreadKeepsTheFirstKeyItRead) {
  const std::string big = ka::testing::OpensslNewRsaKey(dir_.path(), "big", 2048);
  OnFreshThread([&] {
    EXPECT_EQ(RsaPublicEncrypt("k", big.c_str(), true).size(), 256u);
    // The PEM passed here is a 1024-bit key and would give 128 bytes. The result of 256 shows that
    // the 2048-bit key from the first call is still in use.
    EXPECT_EQ(RsaPublicEncrypt("k", build_settings::kServicePublicKeyPem, true).size(), 256u);
  });
  // A new thread starts without a key, so the built-in one is read and gives 128 bytes.
  OnFreshThread([&] { EXPECT_EQ(RsaEncryptWithBuiltInKey("k").size(), 128u); });
}

TEST_F(RsaTest, UnreadableKeyLogsTheErrorQueueAndRetriesLater) {
  OnFreshThread([&] {
    EXPECT_TRUE(RsaPublicEncrypt("k", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
                                 true)
                    .empty());
    EXPECT_TRUE(log_->Contains("openssl error code:")) << log_->Text();
    EXPECT_EQ(ERR_peek_error(), 0u) << "the queue is drained";
    // Had the failed read been remembered as this thread's key, this call would come back empty.
    EXPECT_EQ(RsaEncryptWithBuiltInKey("k").size(), 128u) << "a failed read keeps no key";
  });
}

TEST_F(RsaTest, ErrorQueueLinesShowMissingTextsAsEmptyAndUnsignedCodes) {
  // System errors carry a flag of 2147483648 beside their number, so this code is 2147483650.
  // Printed as a signed int it would turn negative.
  ERR_raise(ERR_LIB_SYS, 2);     // code above INT_MAX, no reason text
  // The library number is shifted left by 23 bits: 128 * 8388608 + 999 = 1073742823.
  ERR_raise(ERR_LIB_USER, 999);  // neither library nor reason text
  log_openssl_errors();
  EXPECT_EQ(ERR_peek_error(), 0u);
  const auto lines = log_->RawLines();
  // The queue hands out its oldest entry first, so the lines follow the order of the two raises.
  ASSERT_EQ(lines.size(), 2u) << log_->Text();
  EXPECT_NE(lines[0].message.find("openssl error code:2147483650 lib:system library func:"),
            std::string::npos)
      << lines[0].message;
  EXPECT_NE(lines[1].message.find("openssl error code:1073742823 lib: func:"), std::string::npos)
      << lines[1].message;
  // The last 8 characters are exactly " reason:", so nothing may follow the label when there is no
  // text.
  EXPECT_EQ(lines[1].message.substr(lines[1].message.size() - 8), " reason:");
  // "(null)" is what some C libraries print for a null string, so its absence shows that missing
  // texts were replaced.
  EXPECT_EQ(log_->Text().find("(null)"), std::string::npos);
}

}  // namespace
}  // namespace konfa
