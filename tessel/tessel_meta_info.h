// The 112-byte record at the head of a store's ".crc" meta file: CRC-32
// and size of the payload, the sequence that full rewrites raise, the IV
// of an encrypted payload, the last confirmed size and CRC, and flags.
// All numbers little-endian. A plain value; the store guards it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel {

enum MetaInfoFlag : uint64_t {
  EnableKeyExipreFlag = 1ull << 0,  // every value ends with a 4-byte due date
};

enum MetaInfoVersion : uint32_t {
  MetaVersionDefault = 0,
  MetaVersionSequence = 1,
  MetaVersionRandomIV = 2,
  MetaVersionActualSize = 3,
  MetaVersionFlag = 4,
  MetaVersionHolder = 5,  // the highest a reader accepts
};

struct TesselMetaInfo {
  uint32_t crcDigest = 0;
  uint32_t version = MetaVersionSequence;
  uint32_t sequence = 0;
  uint8_t vector[16] = {};
  uint32_t actualSize = 0;
  uint32_t lastConfirmedActualSize = 0;
  uint32_t lastConfirmedCrcDigest = 0;
  uint32_t reserved[16] = {};
  uint64_t flags = 0;

  static constexpr size_t kSize = 112;
  static constexpr size_t kCrcOffset = 0;
  static constexpr size_t kSequenceOffset = 8;
  static constexpr size_t kActualSizeOffset = 28;

  bool hasFlag(MetaInfoFlag flag) const { return (flags & flag) != 0; }

  // The whole record. The file format is little-endian, as is the host.
  void write(void* ptr) const { std::memcpy(ptr, this, kSize); }
  void read(const void* ptr) { std::memcpy(this, ptr, kSize); }
  void writeSequenceOnly(void* ptr) const {
    std::memcpy(static_cast<uint8_t*>(ptr) + kSequenceOffset, &sequence, 4);
  }
  // Only the two fields an append changes.
  void writeCRCAndActualSizeOnly(void* ptr) const {
    std::memcpy(static_cast<uint8_t*>(ptr) + kCrcOffset, &crcDigest, 4);
    std::memcpy(static_cast<uint8_t*>(ptr) + kActualSizeOffset, &actualSize, 4);
  }
};

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");
static_assert(sizeof(TesselMetaInfo) == TesselMetaInfo::kSize);
static_assert(offsetof(TesselMetaInfo, actualSize) == TesselMetaInfo::kActualSizeOffset);
static_assert(offsetof(TesselMetaInfo, sequence) == TesselMetaInfo::kSequenceOffset);
static_assert(offsetof(TesselMetaInfo, flags) == 104);

}  // namespace tessel
