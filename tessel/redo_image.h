// The redo area of a store's meta file. A full rewrite of the payload
// first stores the complete new payload here (write), and only then moves
// bytes in the data file; a load that finds the payload torn finishes the
// move from this copy (find). The data file keeps its format and its
// inode, so other processes' mappings stay valid.
//
// Layout past the meta record's page P (numbers little-endian):
//   P and P + 512: two 64-byte headers, written in turn
//      0  magic 0x4F444552 ("REDO")
//      4  CRC-32 of header bytes 8 to 63
//      8  generation (the newer header has the higher one, modulo 2^32)
//     12  flags; bit 0: the target IV replaces the meta IV
//     16  base state: sequence, actual size, CRC of the payload before
//     28  target state: sequence, actual size, CRC of the image
//     40  target IV, 16 bytes
//     56  offset of the image in the meta file, 64-bit
//   from 2P: the images, each a whole payload of the target's size.
// The header CRC covers the target CRC, which covers the image, so a torn
// header or image is never used. A new image never overlaps the one the
// other header names: a crash while it is written keeps the older one.
//
// Called with the store's thread lock and exclusive cross-process lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessel/memory_file.h"
#include "tessel/tessel_meta_info.h"

namespace tessel {

// The three meta fields that identify a payload.
struct RedoState {
  uint32_t sequence = 0;
  uint32_t actualSize = 0;
  uint32_t crcDigest = 0;
};

class RedoImage {
 public:
  static constexpr uint32_t kMagic = 0x4F444552;
  static constexpr size_t kHeaderSize = 64;
  static constexpr size_t kSlotDistance = 512;
  static constexpr uint32_t kFlagIV = 1;

  // How a meta record names a rewrite: as the state before or after it
  // (the writer died while the payload moved), or as the state after it
  // plus appends whose bytes never reached the disk (a power loss).
  enum class Match { kBaseOrTarget, kConfirmedTarget };

  struct Redo {
    RedoState target;
    bool hasIV = false;
    uint8_t iv[16] = {};
    std::vector<uint8_t> image;
  };

  // `metaFile` must outlive this object.
  explicit RedoImage(MemoryFile* metaFile) : meta_file_(metaFile) {}
  RedoImage(const RedoImage&) = delete;
  RedoImage& operator=(const RedoImage&) = delete;

  // Stores `image` (target.actualSize bytes whose CRC is target.crcDigest)
  // as the way from `base` to `target`; `iv` (16 bytes) may be null.
  // `durable` waits until it is on disk. False when it could not be
  // stored: the payload must then stay as it is.
  bool write(const RedoState& base, const RedoState& target, const uint8_t* iv,
             const uint8_t* image, bool durable);
  // The newest intact image that `meta` names as `match` says, no longer
  // than `maxSize` bytes.
  bool find(const TesselMetaInfo& meta, Match match, size_t maxSize, Redo* redo) const;
  // Gives the area's space back (the meta file shrinks to one page). Only
  // once the payload the images lead to is on disk.
  void discard();

 private:
  struct Header;
  bool readHeader(int slot, Header* header) const;

  MemoryFile* meta_file_;
};

}  // namespace tessel
