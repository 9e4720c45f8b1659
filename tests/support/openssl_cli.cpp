/*
 * Builds openssl command lines and runs them through RunProgram, passing data on standard input
 * and taking the result from standard output. The cipher, Base64 and key functions share one
 * helper that turns a non-zero exit into a test failure. Only key generation leaves a file behind,
 * which a second openssl run then reads.
 */
#include "tests/support/openssl_cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "tests/support/process.h"

namespace ka::testing {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps the shift from going negative for bytes above 127: 0xe5 gives index
  // 14, then 5, so "e5".
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::string Openssl(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult result = RunProgram(argv, input);
  // EXPECT records the failure but lets the caller go on, so partial output is dropped in favour
  // of empty text.
  EXPECT_EQ(result.exit_code, 0) << "openssl " << args.front() << " failed";
  return result.exit_code == 0 ? result.output : std::string();
}

}  // namespace

std::string OpensslAesCtr(const std::string& bytes, const std::string& key) {
  // "-K" and "-iv" take hex: 32 zero digits are the 16-byte vector.
  return Openssl({"enc", "-aes-128-ctr", "-K", Hex(key), "-iv", std::string(32, '0')}, bytes);
}

std::string OpensslRsaDecrypt(const std::string& bytes, const std::string& private_key_path) {
  return Openssl({"pkeyutl", "-decrypt", "-inkey", private_key_path}, bytes);
}

std::string OpensslBase64Encode(const std::string& bytes) {
  std::string text = Openssl({"base64", "-A"}, bytes);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string OpensslBase64Decode(const std::string& text) {
  // "-A" makes openssl accept the whole text as one line, whatever its length.
  return Openssl({"base64", "-d", "-A"}, text);
}

std::string OpensslNewRsaKey(const std::string& dir, const std::string& name, int bits,
                             bool pkcs1) {
  const std::string private_path = dir + "/" + name + ".pem";
  Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
           "-out", private_path});
  if (pkcs1) return Openssl({"rsa", "-in", private_path, "-RSAPublicKey_out"});
  return Openssl({"pkey", "-in", private_path, "-pubout"});
}

std::string DevPrivateKeyPath() {
  const std::string path = std::string(KA_DEV_DIR) + "/service_key.pem";
  return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

}  // namespace ka::testing
