/*
 * Turns a one-block AES operation into a byte-by-byte CFB stream. encrypt, decrypt and skip move
 * vector_ and offset_ forward, rollBack computes an earlier position from them, and currentState,
 * setState and cloneWithState carry that pair between holders. Bytes have to pass in stream order,
 * as each block's key stream is made from the cipher text before it. Clones share one Schedule but
 * have their own position. Without a key there is no schedule, and the calls that process bytes do
 * nothing.
 */
#include "tessel/cfb_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace tessel {

// Single-block AES through EVP (one ECB block per call); CFB itself is
// built here so its state can be saved, restored and walked back.
struct CfbCipher::Schedule {
  EVP_CIPHER_CTX* encrypt = nullptr;
  // Stays null until decryptBlock first needs it: CFB decrypts with the forward cipher too, so
  // only rollBack uses this one.
  EVP_CIPHER_CTX* decrypt = nullptr;

  explicit Schedule(const uint8_t key[AES_KEY_LEN]) {
    std::memcpy(key_copy, key, AES_KEY_LEN);
    encrypt = makeContext(true);
  }
  ~Schedule() {
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
  }
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  EVP_CIPHER_CTX* makeContext(bool forEncryption) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr ||
        EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key_copy, nullptr,
                          forEncryption ? 1 : 0) != 1) {
      EVP_CIPHER_CTX_free(ctx);
      throw std::runtime_error("fail to set up AES-128");
    }
    // With padding on, a decrypting update would hold back its last block, and run would copy out
    // bytes never written.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return ctx;
  }

  static void run(EVP_CIPHER_CTX* ctx, uint8_t block[AES_KEY_LEN]) {
    uint8_t out[AES_KEY_LEN];
    int length = 0;
    EVP_CipherUpdate(ctx, out, &length, block, AES_KEY_LEN);
    std::memcpy(block, out, AES_KEY_LEN);
  }

  uint8_t key_copy[AES_KEY_LEN] = {};
};

CfbCipher::CfbCipher(const void* key, size_t keyLength, const void* iv, size_t ivLength) {
  if (key == nullptr || keyLength == 0) return;
  std::memcpy(key_, key, keyLength < AES_KEY_LEN ? keyLength : AES_KEY_LEN);
  resetIV(iv, ivLength);
  schedule_ = std::make_shared<Schedule>(key_);
}

CfbCipher::~CfbCipher() = default;
CfbCipher::CfbCipher(CfbCipher&&) noexcept = default;
CfbCipher& CfbCipher::operator=(CfbCipher&&) noexcept = default;

void CfbCipher::resetIV(const void* iv, size_t ivLength) {
  offset_ = 0;
  if (iv == nullptr || ivLength == 0) {
    std::memcpy(vector_, key_, AES_KEY_LEN);
  } else {
    std::memcpy(vector_, iv, ivLength < AES_KEY_LEN ? ivLength : AES_KEY_LEN);
  }
}

void CfbCipher::encryptBlock(uint8_t block[AES_KEY_LEN]) const { Schedule::run(schedule_->encrypt, block); }

void CfbCipher::decryptBlock(uint8_t block[AES_KEY_LEN]) {
  if (schedule_->decrypt == nullptr) schedule_->decrypt = schedule_->makeContext(false);
  Schedule::run(schedule_->decrypt, block);
}

// The vector holds, before `offset_`, the cipher text of the current
// block and, from `offset_` on, the key stream still to use; at offset 0
// it holds the previous block's cipher text, not yet encrypted.
void CfbCipher::encrypt(const void* input, void* output, size_t length) {
  if (input == nullptr || output == nullptr || length == 0 || !schedule_) return;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (size_t i = 0; i < length; ++i) {
    if (offset_ == 0) encryptBlock(vector_);
    // The XOR leaves the cipher byte in the vector, where it is both the output and part of the
    // input to the next block's key stream.
    out[i] = vector_[offset_] ^= in[i];
    offset_ = (offset_ + 1) & 15;
  }
}

void CfbCipher::decrypt(const void* input, void* output, size_t length) {
  if (input == nullptr || output == nullptr || length == 0 || !schedule_) return;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (size_t i = 0; i < length; ++i) {
    if (offset_ == 0) encryptBlock(vector_);
    // Read before out is written, since both may be the same buffer.
    const uint8_t c = in[i];
    out[i] = vector_[offset_] ^ c;
    vector_[offset_] = c;
    offset_ = (offset_ + 1) & 15;
  }
}

void CfbCipher::skip(const void* cipherText, size_t length) {
  if (cipherText == nullptr || length == 0 || !schedule_) return;
  const auto* in = static_cast<const uint8_t*>(cipherText);
  // With offset_ 5 and length 14, end is 19 and lastBlock 1: the block before the end is
  // vector_[0..4] plus in[0..10], and in[11..13] open the new block, leaving offset 3.
  const size_t end = static_cast<size_t>(offset_) + length;  // from the current block's start
  const size_t lastBlock = end / 16;
  if (lastBlock == 0) {
    // Still inside the current block: its key stream is all that is used.
    if (offset_ == 0) encryptBlock(vector_);
    std::memcpy(vector_ + offset_, in, length);
    offset_ = static_cast<int>(end);
    return;
  }
  // The last full block before the end, partly from the vector when it is
  // the current block.
  uint8_t previous[AES_KEY_LEN];
  const size_t previousStart = (lastBlock - 1) * 16;
  for (size_t j = 0; j < AES_KEY_LEN; ++j) {
    const size_t at = previousStart + j;
    previous[j] = at < static_cast<size_t>(offset_) ? vector_[at] : in[at - offset_];
  }
  const size_t newOffset = end % 16;
  std::memcpy(vector_, previous, AES_KEY_LEN);
  // At offset 0 the vector has to stay the unencrypted cipher block, as the next byte processed
  // encrypts it.
  if (newOffset > 0) {
    encryptBlock(vector_);
    std::memcpy(vector_, in + (lastBlock * 16 - offset_), newOffset);
  }
  offset_ = static_cast<int>(newOffset);
}

CfbCipherState CfbCipher::currentState() const {
  CfbCipherState state;
  state.offset = static_cast<uint8_t>(offset_);
  std::memcpy(state.vector, vector_, AES_KEY_LEN);
  return state;
}

void CfbCipher::setState(const CfbCipherState& state) {
  offset_ = state.offset & 15;
  std::memcpy(vector_, state.vector, AES_KEY_LEN);
}

CfbCipher CfbCipher::cloneWithState(const CfbCipherState& state) const {
  CfbCipher clone;
  clone.is_clone_ = true;
  clone.schedule_ = schedule_;
  // Lets resetIV without an IV fall back to the key in the clone too.
  std::memcpy(clone.key_, key_, AES_KEY_LEN);
  clone.setState(state);
  return clone;
}

// Works on copies, so this holder stays where it is and only *state gets the earlier position;
// without a schedule *state is left untouched. Both input and output must still be intact, so
// bytes processed in place need a saved copy. With offset_ 3 and length 5 the offset goes 2, 1, 0,
// 15, 14, and one block is decrypted.
void CfbCipher::rollBack(const void* input, const void* output, size_t length,
                         CfbCipherState* state) {
  if (!schedule_) return;
  const auto* in = static_cast<const uint8_t*>(input);
  const auto* out = static_cast<const uint8_t*>(output);
  uint8_t vector[AES_KEY_LEN];
  std::memcpy(vector, vector_, AES_KEY_LEN);
  int offset = offset_;
  for (size_t i = length; i-- > 0;) {
    offset = (offset + 15) & 15;
    vector[offset] = in[i] ^ out[i];  // the key stream byte used there
    // By offset 0 the whole vector is this block's key stream, and decrypting that gives the
    // cipher block it was made from.
    if (offset == 0) decryptBlock(vector);  // back to the previous cipher block
  }
  state->offset = static_cast<uint8_t>(offset);
  std::memcpy(state->vector, vector, AES_KEY_LEN);
}

void CfbCipher::fillRandomIV(uint8_t iv[AES_KEY_LEN]) {
  if (RAND_bytes(iv, AES_KEY_LEN) != 1) throw std::runtime_error("no random bytes for an IV");
}

}  // namespace tessel
