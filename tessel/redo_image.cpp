/*
 * Keeps up to two rewrites in the meta file, in alternating header slots. write stores a new image
 * and header over the slot that is not the newest readable one, find tries the slots from newest
 * to oldest for an image that a meta record names, and discard cuts both off. Nothing is cached
 * between calls: each one reads the headers from the file again, so what another process stored is
 * taken into account.
 */
#include "tessel/redo_image.h"

#include <cstring>

#include "tessel/crc32.h"

namespace tessel {

namespace {

// Copied bytewise, so p needs no alignment.
uint32_t load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

void store32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, sizeof(value)); }

// Whether generation `a` is newer than `b` (they wrap around).
bool newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

struct RedoImage::Header {
  uint32_t generation = 0;
  uint32_t flags = 0;
  RedoState base;
  RedoState target;
  uint8_t iv[16] = {};
  uint64_t imageOffset = 0;

  void encode(uint8_t out[kHeaderSize]) const {
    std::memset(out, 0, kHeaderSize);
    store32(out + 0, kMagic);
    store32(out + 8, generation);
    store32(out + 12, flags);
    store32(out + 16, base.sequence);
    store32(out + 20, base.actualSize);
    store32(out + 24, base.crcDigest);
    store32(out + 28, target.sequence);
    store32(out + 32, target.actualSize);
    store32(out + 36, target.crcDigest);
    std::memcpy(out + 40, iv, sizeof(iv));
    std::memcpy(out + 56, &imageOffset, sizeof(imageOffset));
    // Computed last, because it covers bytes 8 to 63, which the lines above fill in.
    store32(out + 4, crc32(0, out + 8, kHeaderSize - 8));
  }

  bool decode(const uint8_t in[kHeaderSize]) {
    // The magic lies outside the range of the CRC, so it is compared on its own. On failure no
    // field has been changed.
    if (load32(in) != kMagic || load32(in + 4) != crc32(0, in + 8, kHeaderSize - 8)) return false;
    generation = load32(in + 8);
    flags = load32(in + 12);
    base = {load32(in + 16), load32(in + 20), load32(in + 24)};
    target = {load32(in + 28), load32(in + 32), load32(in + 36)};
    std::memcpy(iv, in + 40, sizeof(iv));
    std::memcpy(&imageOffset, in + 56, sizeof(imageOffset));
    return true;
  }

  // Whether the meta record `meta` names the payload before or after
  // this rewrite, as `match` asks. The base may carry the sequence the
  // writer announced before it moved anything.
  bool names(const TesselMetaInfo& meta, Match match) const {
    if (match == Match::kConfirmedTarget) {
      return meta.sequence == target.sequence &&
             meta.lastConfirmedActualSize == target.actualSize &&
             meta.lastConfirmedCrcDigest == target.crcDigest;
    }
    // With base sequence 7 and target 8, a meta record holding the base size and CRC matches under
    // 7 or 8.
    const bool isBase = meta.actualSize == base.actualSize && meta.crcDigest == base.crcDigest &&
                        (meta.sequence == base.sequence || meta.sequence == target.sequence);
    const bool isTarget = meta.sequence == target.sequence &&
                          meta.actualSize == target.actualSize &&
                          meta.crcDigest == target.crcDigest;
    return isBase || isTarget;
  }
};

bool RedoImage::readHeader(int slot, Header* header) const {
  const platform::File& file = meta_file_->file();
  // With 4096-byte pages the headers start at 4096 and 4608.
  const uint64_t at = getPageSize() + static_cast<uint64_t>(slot) * kSlotDistance;
  uint64_t size = 0;
  // A meta file without a redo area ends before the header would, which reads as an empty slot and
  // not as an error.
  if (!file.IsOpen() || !file.Size(&size) || size < at + kHeaderSize) return false;
  uint8_t bytes[kHeaderSize];
  return file.ReadAt(at, bytes, kHeaderSize) && header->decode(bytes);
}

bool RedoImage::write(const RedoState& base, const RedoState& target, const uint8_t* iv,
                      const uint8_t* image, bool durable) {
  platform::File& file = meta_file_->file();
  if (!file.IsOpen()) return false;
  const uint64_t page = getPageSize();
  // The newer header and its image stay untouched until this one is whole.
  Header kept;
  int keptSlot = -1;
  for (int slot = 0; slot < 2; ++slot) {
    Header header;
    // A slot whose header does not decode is passed over, which leaves it as the one to overwrite.
    if (readHeader(slot, &header) && (keptSlot < 0 || newer(header.generation, kept.generation))) {
      kept = header;
      keptSlot = slot;
    }
  }
  Header fresh;
  // The number may wrap: 0 follows 0xFFFFFFFF, and newer still ranks it higher because the
  // unsigned difference is 1.
  fresh.generation = keptSlot < 0 ? 1 : kept.generation + 1;
  fresh.flags = iv != nullptr ? kFlagIV : 0;
  fresh.base = base;
  fresh.target = target;
  if (iv != nullptr) std::memcpy(fresh.iv, iv, sizeof(fresh.iv));
  fresh.imageOffset = 2 * page;
  // Images start at the third page unless that would run into the kept one. With 4096-byte pages
  // and a kept image of 5000 bytes at 8192, the new one goes to 13192 rounded up, 16384. At the
  // next rewrite the kept image is the one at 16384, and a new image of up to 8192 bytes fits at
  // 8192 again.
  if (keptSlot >= 0 && fresh.imageOffset + target.actualSize > kept.imageOffset) {
    fresh.imageOffset = roundUpToPages(kept.imageOffset + kept.target.actualSize);
  }
  // Only whole pages, as the meta file always has; the image is written
  // through the file, so a hole before it is never touched by a mapping.
  const uint64_t needed = roundUpToPages(fresh.imageOffset + target.actualSize);
  uint64_t size = 0;
  // The file is only ever extended here; a larger one keeps its size.
  if (!file.Size(&size) || (size < needed && !file.Truncate(needed))) return false;
  uint8_t header[kHeaderSize];
  fresh.encode(header);
  const int slot = keptSlot == 0 ? 1 : 0;
  // Until the new header lands, this slot may still hold an old header whose image has just been
  // overwritten. The image CRC check in find rejects that pair.
  if (!file.WriteAt(fresh.imageOffset, image, target.actualSize) ||
      !file.WriteAt(page + static_cast<uint64_t>(slot) * kSlotDistance, header, kHeaderSize)) {
    return false;
  }
  return !durable || file.SyncData();
}

bool RedoImage::find(const TesselMetaInfo& meta, Match match, size_t maxSize, Redo* redo) const {
  Header headers[2];
  bool valid[2];
  for (int slot = 0; slot < 2; ++slot) valid[slot] = readHeader(slot, &headers[slot]);
  int order[2] = {0, 1};
  // Order matters only when both headers decode; a slot that did not is skipped below.
  if (valid[0] && valid[1] && newer(headers[1].generation, headers[0].generation)) {
    order[0] = 1;
    order[1] = 0;
  }
  for (int slot : order) {
    const Header& header = headers[slot];
    // The size is tested before the image is allocated, so maxSize also bounds the memory used.
    if (!valid[slot] || !header.names(meta, match) || header.target.actualSize > maxSize) continue;
    std::vector<uint8_t> image(header.target.actualSize);
    if (!meta_file_->file().ReadAt(header.imageOffset, image.data(), image.size())) continue;
    // A damaged image is no final failure: the loop goes on to the older slot. `redo` is filled
    // only after this check has passed.
    if (crc32(0, image.data(), image.size()) != header.target.crcDigest) continue;
    redo->target = header.target;
    redo->hasIV = (header.flags & kFlagIV) != 0;
    std::memcpy(redo->iv, header.iv, sizeof(redo->iv));
    redo->image = std::move(image);
    return true;
  }
  return false;
}

void RedoImage::discard() {
  platform::File& file = meta_file_->file();
  uint64_t size = 0;
  const uint64_t page = getPageSize();
  // Cuts only a file longer than one page, so a shorter one is never extended by this call.
  if (file.IsOpen() && file.Size(&size) && size > page) file.Truncate(page);
}

}  // namespace tessel
