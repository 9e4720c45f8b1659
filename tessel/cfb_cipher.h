// AES-128 in CFB-128 mode with a running offset, for encrypted stores:
// encrypt/decrypt any number of bytes at a time, save and resume the
// state at any byte, walk the state back over bytes just processed, and
// skip ahead over cipher text without decrypting it. A clone shares the
// key schedule. One thread at a time (the owning store's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessel {

constexpr size_t AES_KEY_LEN = 16;

struct CfbCipherState {
  uint8_t offset = 0;  // position inside the current block, 0 to 15
  uint8_t vector[AES_KEY_LEN] = {};
};

class CfbCipher {
 public:
  // At most 16 key bytes are used (zero-padded); no IV: the key is the IV.
  CfbCipher(const void* key, size_t keyLength, const void* iv = nullptr, size_t ivLength = 0);
  ~CfbCipher();
  CfbCipher(CfbCipher&&) noexcept;
  CfbCipher& operator=(CfbCipher&&) noexcept;
  CfbCipher(const CfbCipher&) = delete;
  CfbCipher& operator=(const CfbCipher&) = delete;

  void resetIV(const void* iv = nullptr, size_t ivLength = 0);
  // In place allowed; nothing for a null pointer or length 0.
  void encrypt(const void* input, void* output, size_t length);
  void decrypt(const void* input, void* output, size_t length);
  // Moves the state past `length` bytes of cipher text without producing
  // their plain text (at most one block operation).
  void skip(const void* cipherText, size_t length);

  CfbCipherState currentState() const;
  void setState(const CfbCipherState& state);
  // A holder sharing this key schedule, standing at `state`.
  CfbCipher cloneWithState(const CfbCipherState& state) const;
  bool isClone() const { return is_clone_; }
  const uint8_t* key() const { return key_; }

  // The state in force before the last `length` bytes this holder
  // processed; `input` and `output` are those bytes before and after.
  void rollBack(const void* input, const void* output, size_t length, CfbCipherState* state);

  // 16 bytes from the crypto library's random generator.
  static void fillRandomIV(uint8_t iv[AES_KEY_LEN]);

 private:
  struct Schedule;
  CfbCipher() = default;
  void encryptBlock(uint8_t block[AES_KEY_LEN]) const;
  void decryptBlock(uint8_t block[AES_KEY_LEN]);

  bool is_clone_ = false;
  int offset_ = 0;
  std::shared_ptr<Schedule> schedule_;
  uint8_t key_[AES_KEY_LEN] = {};
  uint8_t vector_[AES_KEY_LEN] = {};
};

}  // namespace tessel
