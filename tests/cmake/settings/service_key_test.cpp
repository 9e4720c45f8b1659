// Configures a tiny project that includes only the service key settings,
// so each case costs one quick configure step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ReadFile;
using ka::testing::RunProgram;
using ka::testing::TempDir;

struct Configure {
  int exit_code;
  std::string output;  // standard output and error
};

class ServiceKeySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ka::testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not found";
    ka::testing::WriteFile(dir_.Join("CMakeLists.txt"),
                           "cmake_minimum_required(VERSION 3.25)\n"
                           "project(probe NONE)\n"
                           "include(\"" KA_SOURCE_DIR "/cmake/settings/service_key.cmake\")\n");
  }

  Configure Run(const std::string& options) {
    const auto result = RunProgram({"sh", "-c",
                                    std::string("'") + KA_CMAKE_COMMAND + "' -S '" + dir_.path() +
                                        "' -B '" + dir_.Join("build") + "' " + options + " 2>&1"});
    return {result.exit_code, result.output};
  }

  std::string Openssl(const std::string& args) {
    const auto result = RunProgram({"sh", "-c", "openssl " + args + " 2>/dev/null"});
    EXPECT_EQ(result.exit_code, 0) << args;
    return result.output;
  }

  std::string GeneratedHeader() {
    return ReadFile(dir_.Join("build/generated/konfa_service_settings.h"));
  }

  TempDir dir_;
};

TEST_F(ServiceKeySettingsTest, BadWordsAndKeysFailTheConfigureStep) {
  const std::string key = dir_.Join("key");
  Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key + "2048.pem");
  Openssl("pkey -in " + key + "2048.pem -pubout -out " + key + "2048.pub.pem");
  Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + key + "1024.pem");
  Openssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + key +
          "dsa.param");
  Openssl("genpkey -paramfile " + key + "dsa.param -out " + key + "dsa.pem");
  Openssl("pkey -in " + key + "dsa.pem -pubout -out " + key + "dsa.pub.pem");
  const std::string bad_word = "KA_PULL_SIGN_WORD must be exactly 9 lower-case ASCII letters";
  const struct {
    std::string options;
    std::string message;
  } cases[] = {
      {"-DKA_PULL_SIGN_WORD=localsig", bad_word},
      {"-DKA_PULL_SIGN_WORD=localsigns", bad_word},
      {"-DKA_PULL_SIGN_WORD=Localsign", bad_word},
      {"-DKA_PULL_SIGN_WORD=local1ign", bad_word},
      {"-DKA_PULL_SIGN_WORD=", bad_word},
      {"-DKA_SERVICE_PUBLIC_KEY_FILE=" + key + "2048.pub.pem", "1024-bit modulus"},
      {"-DKA_SERVICE_PUBLIC_KEY_FILE=" + key + "dsa.pub.pem", "1024-bit modulus"},
      {"-DKA_SERVICE_PUBLIC_KEY_FILE=" + key + "1024.pem", "not a readable PEM public key"},
      {"-DKA_SERVICE_PUBLIC_KEY_FILE=" + key + "missing.pem", "not a readable PEM public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Fresh cache for each case.
    RunProgram({"rm", "-rf", dir_.Join("build")});
    const Configure result = Run("-DKA_PULL_SIGN_WORD=goodwords " + c.options);
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
}

TEST_F(ServiceKeySettingsTest, DevelopmentKeyIsMadeOnceAndCompiledIn) {
  const Configure first = Run("");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::string private_key = ReadFile(dir_.Join("build/dev/service_key.pem"));
  const std::string header = GeneratedHeader();
  EXPECT_NE(header.find(Openssl("pkey -in " + dir_.Join("build/dev/service_key.pem") + " -pubout")),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("kPullSignWord[] = \"localsign\""), std::string::npos) << header;

  const Configure again = Run("-DKA_PULL_SIGN_WORD=othersign");
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(ReadFile(dir_.Join("build/dev/service_key.pem")), private_key)
      << "a reconfigure keeps the key pair";
  EXPECT_NE(GeneratedHeader().find("kPullSignWord[] = \"othersign\""), std::string::npos);
}

TEST_F(ServiceKeySettingsTest, GivenKeyIsCompiledInAsItsPublicKeyBlockOnly) {
  const std::string key = dir_.Join("service");
  Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + key + ".pem");
  const std::string spki = Openssl("pkey -in " + key + ".pem -pubout");
  // PKCS#1 form with text around the block.
  ka::testing::WriteFile(key + ".pub.pem",
                         "comment\n" + Openssl("rsa -in " + key + ".pem -RSAPublicKey_out") +
                             "trailer\n");
  const Configure result =
      Run("-DKA_SERVICE_PUBLIC_KEY_FILE=" + key + ".pub.pem -DKA_PULL_SIGN_WORD=realwords");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string header = GeneratedHeader();
  EXPECT_NE(header.find("R\"KA_PEM(" + spki + ")KA_PEM\""), std::string::npos) << header;
  EXPECT_EQ(header.find("comment"), std::string::npos);
  EXPECT_EQ(header.find("trailer"), std::string::npos);
  EXPECT_NE(access(dir_.Join("build/dev/service_key.pem").c_str(), F_OK), 0)
      << "no development key when a real one is given";
}

}  // namespace
