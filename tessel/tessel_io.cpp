// Loading, checking and writing of a store's data and meta files. Every
// function here runs with the store's thread lock held.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/cfb_cipher.h"
#include "tessel/crc32.h"
#include "tessel/mini_pb_writer.h"
#include "tessel/tessel.h"

namespace tessel {

namespace {

constexpr uint32_t ItemSizeHolder = 0x00FFFFFF;
constexpr size_t ItemSizeHolderSize = 4;
// Its varint bytes FF FF FF 07, read as one little-endian number.
constexpr uint32_t ItemSizeHolderBytes = 0x07FFFFFF;
constexpr size_t ActualSizeFieldSize = 4;
constexpr size_t Fixed32Size = 4;
// A payload's size and every offset in it are 32-bit fields.
constexpr uint64_t kMaxPayloadSize = 0xFFFFFFFFull;

uint32_t readUInt32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

void writeUInt32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, sizeof(value)); }

// A field of the meta record that other processes change while this one
// looks (the mapping is shared).
uint32_t loadShared(const uint8_t* meta, size_t offset) {
  uint32_t* field = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(meta) + offset);
  return std::atomic_ref<uint32_t>(*field).load(std::memory_order_seq_cst);
}

uint32_t nowInSeconds() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The due date at the end of a value of an expiring store; 0: never.
bool isExpired(const uint8_t* value, size_t length, uint32_t now, uint32_t* dueDate) {
  if (length < Fixed32Size) return false;
  *dueDate = readUInt32(value + length - Fixed32Size);
  return *dueDate != 0 && *dueDate <= now;
}

// Sizes of a record: a holder value gets its own length prefix.
struct RecordShape {
  size_t valueLength;
  size_t size;
};

RecordShape recordShape(const std::string& key, const ValueBuffer& data, bool isDataHolder) {
  size_t valueLength = data.length();
  if (isDataHolder) valueLength += pbRawVarint32Size(static_cast<uint32_t>(valueLength));
  return {valueLength, pbRawVarint32Size(static_cast<uint32_t>(key.size())) + key.size() +
                           pbRawVarint32Size(static_cast<uint32_t>(valueLength)) + valueLength};
}

}  // namespace

// ---- loading ---------------------------------------------------------

void Tessel::loadMetaInfoAndCheck() {
  if (!meta_file_->isFileValid()) meta_file_->reloadFromFile(0);
  if (!meta_file_->isFileValid()) {
    TesselError("file [%s] not valid", crc_path_.c_str());
    return;
  }
  meta_info_.read(meta_file_->getMemory());
  if (meta_info_.version > MetaVersionHolder) {
    TesselWarning("meta file [%s] in specious state, version %u, flags 0x%llx", crc_path_.c_str(),
                  meta_info_.version, static_cast<unsigned long long>(meta_info_.flags));
    meta_info_.version = MetaVersionActualSize;
    meta_info_.flags = 0;
    meta_info_.write(meta_file_->getMemory());
  }
  if (meta_info_.version < MetaVersionFlag) {
    enable_key_expire_ = false;
    if (meta_info_.flags != 0) {
      meta_info_.flags = 0;
      meta_info_.write(meta_file_->getMemory());
    }
    return;
  }
  enable_key_expire_ = meta_info_.hasFlag(EnableKeyExipreFlag);
  if (meta_info_.flags != 0) {
    TesselInfo("meta file [%s] has flag [%llu]", crc_path_.c_str(),
               static_cast<unsigned long long>(meta_info_.flags));
  }
}

size_t Tessel::readActualSize() {
  const uint32_t inDataFile = readUInt32(file_->getMemory());
  if (meta_info_.version < MetaVersionActualSize) return inDataFile;
  if (inDataFile != meta_info_.actualSize) {
    TesselWarning("[%s] actual size %u, meta actual size %u", id_.c_str(), inDataFile,
                  meta_info_.actualSize);
  }
  return meta_info_.actualSize;
}

bool Tessel::writeActualSize(size_t size, uint32_t crcDigest, const void* iv,
                             bool increaseSequence) {
  actual_size_ = size;
  if (isFileValid()) writeUInt32(file_->getMemory(), static_cast<uint32_t>(size));
  if (!meta_file_->isFileValid()) return false;
  bool changed = false;
  meta_info_.actualSize = static_cast<uint32_t>(size);
  meta_info_.crcDigest = crcDigest;
  crc_digest_ = crcDigest;
  if (meta_info_.version < MetaVersionSequence) {
    meta_info_.version = MetaVersionSequence;
    changed = true;
  }
  if (iv != nullptr) {
    std::memcpy(meta_info_.vector, iv, sizeof(meta_info_.vector));
    if (meta_info_.version < MetaVersionRandomIV) meta_info_.version = MetaVersionRandomIV;
    changed = true;
  }
  if (increaseSequence) {
    meta_info_.sequence++;
    meta_info_.lastConfirmedActualSize = static_cast<uint32_t>(size);
    meta_info_.lastConfirmedCrcDigest = crcDigest;
    if (meta_info_.version < MetaVersionActualSize) meta_info_.version = MetaVersionActualSize;
    changed = true;
    TesselInfo("[%s] increase sequence to %u, crc %u, actualSize %u", id_.c_str(),
               meta_info_.sequence, crcDigest, static_cast<uint32_t>(size));
  }
  if (meta_info_.version < MetaVersionFlag) {
    meta_info_.flags = 0;
    meta_info_.version = MetaVersionFlag;
    changed = true;
  }
  if (changed) {
    meta_info_.write(meta_file_->getMemory());
  } else {
    meta_info_.writeCRCAndActualSizeOnly(meta_file_->getMemory());
  }
  return true;
}

bool Tessel::checkFileCRCValid(size_t actualSize, uint32_t crcDigest) {
  if (file_->getMemory() == nullptr) return false;
  crc_digest_ = crc32(0, payload(), actualSize);
  if (crc_digest_ == crcDigest) return true;
  TesselError("check crc [%s] fail, crc32:%u, m_crcDigest:%u", id_.c_str(), crcDigest, crc_digest_);
  return false;
}

void Tessel::checkLastConfirmedInfo(bool& loadFromFile) {
  if (meta_info_.version < MetaVersionActualSize) return;
  const size_t fileSize = file_->getFileSize();
  const size_t oldStyleActualSize = readUInt32(file_->getMemory());
  if (oldStyleActualSize != actual_size_) {
    TesselWarning("oldStyleActualSize %u not equal to meta actual size %lu",
                  static_cast<uint32_t>(oldStyleActualSize),
                  static_cast<unsigned long>(actual_size_));
    if (oldStyleActualSize + ActualSizeFieldSize <= fileSize) {
      if (checkFileCRCValid(oldStyleActualSize, meta_info_.crcDigest)) {
        TesselInfo("looks like [%s] been downgrade & upgrade again", id_.c_str());
        loadFromFile = true;
        writeActualSize(oldStyleActualSize, meta_info_.crcDigest, nullptr, false);
        return;
      }
    } else {
      TesselWarning("oldStyleActualSize %u greater than file size %lu",
                    static_cast<uint32_t>(oldStyleActualSize), static_cast<unsigned long>(fileSize));
    }
  }
  const size_t lastActualSize = meta_info_.lastConfirmedActualSize;
  const uint32_t lastCRCDigest = meta_info_.lastConfirmedCrcDigest;
  if (lastActualSize + ActualSizeFieldSize <= fileSize) {
    if (checkFileCRCValid(lastActualSize, lastCRCDigest)) {
      loadFromFile = true;
      writeActualSize(lastActualSize, lastCRCDigest, nullptr, false);
    } else {
      TesselError("check [%s] error: lastActualSize %u, lastActualCRC %u", id_.c_str(),
                  static_cast<uint32_t>(lastActualSize), lastCRCDigest);
    }
  } else {
    TesselError("check [%s] error: lastActualSize %u, file size is %u", id_.c_str(),
                static_cast<uint32_t>(lastActualSize), static_cast<uint32_t>(fileSize));
  }
}

Tessel::DataCheck Tessel::checkDataValid(ScopedProcessLock& exclusive, bool& redone,
                                         bool& loadFromFile, bool& needFullWriteback) {
  const size_t fileSize = file_->getFileSize();
  actual_size_ = readActualSize();
  const bool fits = actual_size_ + ActualSizeFieldSize <= fileSize;
  if (fits && checkFileCRCValid(actual_size_, meta_info_.crcDigest)) {
    loadFromFile = true;
    return DataCheck::kDecided;
  }
  if (!fits) {
    TesselError("check [%s] error: %zu size in total, file size is %zu", id_.c_str(), actual_size_,
                fileSize);
  }
  // Damage is judged under the exclusive lock, on the meta record as it
  // is then: another process may have repaired the store, and written to
  // it, since this one read the record.
  if (!exclusive.locked()) {
    if (!exclusive.lock()) return DataCheck::kLockFailed;
    if (metaChangedOnDisk()) return DataCheck::kReload;
  }
  // A rewrite torn by a crash is finished before anything older is tried:
  // the last confirmed bytes may already be overwritten by moved records.
  if (!redone && redoTornRewrite(RedoImage::Match::kBaseOrTarget)) {
    redone = true;
    return DataCheck::kReload;
  }
  checkLastConfirmedInfo(loadFromFile);
  if (loadFromFile) return DataCheck::kDecided;
  if (!redone && redoTornRewrite(RedoImage::Match::kConfirmedTarget)) {
    redone = true;
    return DataCheck::kReload;
  }
  const TesselRecoverStrategic strategic =
      onError(id_, fits ? TesselErrorTypeCRCCheckFail : TesselErrorTypeFileLength);
  if (strategic == OnErrorRecover) {
    // Keep what fits in the file.
    if (!fits) actual_size_ = fileSize - ActualSizeFieldSize;
    loadFromFile = true;
    needFullWriteback = true;
  }
  TesselInfo("recover strategic for [%s] is %d", id_.c_str(), static_cast<int>(strategic));
  return DataCheck::kDecided;
}

bool Tessel::metaChangedOnDisk() const {
  const uint8_t* meta = meta_file_->getMemory();
  return loadShared(meta, TesselMetaInfo::kSequenceOffset) != meta_info_.sequence ||
         loadShared(meta, TesselMetaInfo::kActualSizeOffset) != meta_info_.actualSize ||
         loadShared(meta, TesselMetaInfo::kCrcOffset) != meta_info_.crcDigest;
}

uint32_t Tessel::sequenceOnDisk() const {
  return loadShared(meta_file_->getMemory(), TesselMetaInfo::kSequenceOffset);
}

bool Tessel::redoTornRewrite(RedoImage::Match match) {
  RedoImage::Redo redo;
  if (!redo_image_.find(meta_info_, match, file_->getFileSize() - ActualSizeFieldSize, &redo)) {
    return false;
  }
  TesselWarning("[%s] finishing a torn rewrite from its redo image: sequence %u, crc %u, "
                "actualSize %u",
                id_.c_str(), redo.target.sequence, redo.target.crcDigest, redo.target.actualSize);
  // The rewrite's own sequence, announced and then written: the image
  // keeps naming the meta record, so a crash before this redo is whole
  // (or before its pages reach the disk) is redone the same way.
  meta_info_.sequence = redo.target.sequence - 1;
  announceRewrite();
  copyIntoPayload(redo.image.data(), redo.image.size(), RewriteStep::kRedoHalfCopied);
  writeActualSize(redo.target.actualSize, redo.target.crcDigest, redo.hasIV ? redo.iv : nullptr,
                  true);
  return true;
}

bool Tessel::remapWhenSizeChanged() {
  size_t onDisk = 0;
  if (!file_->getActualFileSize(&onDisk) || onDisk == file_->getFileSize()) return false;
  // Another process grew or shrank the file: pages past a shrunk end must
  // never be touched, and a grown file's tail is not mapped yet.
  TesselInfo("file size has changed [%s] from %zu to %zu", id_.c_str(), file_->getFileSize(),
             onDisk);
  output_.reset();
  file_->clearMemoryCache();
  file_->reloadFromFile(expected_capacity_);
  return true;
}

void Tessel::decodePayload(size_t from, size_t to, bool greedy) {
  ValueBuffer buffer(payload(), to, true);
  if (dic_) {
    // Sized once up front, from the keys before the last reload when
    // known: growing while decoding costs more than decoding.
    constexpr size_t kTypicalRecord = 64;
    size_t expected = 0;
    if (from == 0) expected = count_hint_ > 0 ? count_hint_ : (to - from) / kTypicalRecord;
    if (greedy) dic_->reserve(expected);
    MiniPBCoder::decodeOneMap(*dic_, buffer, from, greedy, expected);
    return;
  }
  // The cipher stands at `from`; afterwards at `to`, where appends go on.
  MiniPBCoder::decodeOneMap(*dic_crypt_, buffer, from, greedy, *crypter_);
  crypter_->skip(payload() + from, to - from);
}

void Tessel::resetOutput() {
  output_.reset();
  if (!isFileValid()) return;
  output_ = std::make_unique<MiniPBWriter>(payload(), file_->getFileSize() - ActualSizeFieldSize);
  output_->setPosition(actual_size_);
}

bool Tessel::loadFromFile() {
  need_load_from_file_ = false;
  ScopedProcessLock exclusive(&process_lock_, false);
  bool redone = false;
  bool loadFromFile = false;
  bool needFullWriteback = false;
  for (;;) {
    loadMetaInfoAndCheck();
    resetCipherToMeta();
    if (!file_->isFileValid()) {
      file_->reloadFromFile(expected_capacity_);
    } else {
      remapWhenSizeChanged();
    }
    if (!file_->isFileValid()) {
      TesselError("file [%s] not valid", path_.c_str());
      return true;
    }
    loadFromFile = false;
    needFullWriteback = false;
    const DataCheck check = checkDataValid(exclusive, redone, loadFromFile, needFullWriteback);
    if (check == DataCheck::kDecided) break;
    if (check == DataCheck::kLockFailed) {
      need_load_from_file_ = true;
      return false;
    }
  }
  TesselInfo("loading [%s] with %zu actual size, file size %zu, InterProcess %d, meta info "
             "version:%u",
             id_.c_str(), actual_size_, file_->getFileSize(), multi_process_ ? 1 : 0,
             meta_info_.version);
  if (dic_) dic_->clear();
  if (dic_crypt_) dic_crypt_->clear();
  if (loadFromFile && actual_size_ > 0) {
    TesselInfo("loading [%s] with crc %u sequence %u version %u", id_.c_str(),
               meta_info_.crcDigest, meta_info_.sequence, meta_info_.version);
    decodePayload(0, actual_size_, needFullWriteback);
    resetOutput();
    if (needFullWriteback) fullWriteback();
  } else {
    // Nothing to trust: start empty, and make every other process reload.
    if (!exclusive.lock()) {
      need_load_from_file_ = true;
      return false;
    }
    const bool hadData = actual_size_ > 0;
    actual_size_ = 0;
    resetOutput();
    writeActualSize(0, 0, nullptr, hadData);
    if (hadData) sync(MSYNC_SYNC);
  }
  TesselInfo("loaded [%s] with %zu key-values", id_.c_str(), dictionarySize());
  return true;
}

bool Tessel::checkLoadData() {
  if (need_load_from_file_) {
    ScopedProcessLock shared(&process_lock_);
    return shared.locked() && loadFromFile();
  }
  if (!multi_process_ || !meta_file_->isFileValid()) return true;
  ScopedProcessLock shared(&process_lock_);
  if (!shared.locked()) return false;
  const uint8_t* meta = meta_file_->getMemory();
  const uint32_t crcDigest = readUInt32(meta + TesselMetaInfo::kCrcOffset);
  const uint32_t sequence = readUInt32(meta + TesselMetaInfo::kSequenceOffset);
  // A process that shrinks the data file (trim, clear-all) raises the
  // sequence as well, so an unchanged sequence means this mapping still
  // ends where the file does (a file grown meanwhile is found before
  // this process grows it, see ensureMemorySize).
  bool loaded = true;
  if (sequence != meta_info_.sequence) {
    TesselInfo("[%s] oldSeq %u, newSeq %u", id_.c_str(), meta_info_.sequence, sequence);
    // The mapping may stay: the load remaps when the size changed.
    clearMemoryCache(true);
    loaded = loadFromFile();
    onContentChange(id_);
  } else if (crcDigest != meta_info_.crcDigest) {
    loaded = partialLoadFromFile();
    onContentChange(id_);
  }
  return loaded;
}

bool Tessel::partialLoadFromFile() {
  if (!isFileValid()) return true;
  meta_info_.read(meta_file_->getMemory());
  const size_t oldActualSize = actual_size_;
  const size_t newActualSize = readActualSize();
  const size_t fileSize = file_->getFileSize();
  if (newActualSize > 0 && newActualSize + ActualSizeFieldSize <= fileSize &&
      newActualSize > oldActualSize) {
    const size_t added = newActualSize - oldActualSize;
    crc_digest_ = crc32(crc_digest_, payload() + oldActualSize, added);
    if (crc_digest_ == meta_info_.crcDigest) {
      actual_size_ = newActualSize;
      decodePayload(oldActualSize, newActualSize, true);
      output_->setPosition(actual_size_);
      has_full_writeback_ = false;
      return true;
    }
    TesselError("m_crcDigest[%u] != m_metaInfo->m_crcDigest[%u]", crc_digest_,
                meta_info_.crcDigest);
  }
  clearMemoryCache(true);
  return loadFromFile();
}

// ---- writing ---------------------------------------------------------

bool Tessel::setEncodedValue(const ValueBuffer& encoded, const std::string& key,
                             uint32_t expireDuration, bool lengthPrefixed) {
  ScopedLock<ThreadLock> lock(&lock_);
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked()) return false;
  try {
    if (!checkLoadData()) return false;  // tells whether values carry due dates
  } catch (const std::exception& e) {
    TesselError("Exception in checkLoadData! %s", e.what());
    return false;
  }
  if (!enable_key_expire_) return setDataForKey(encoded, key, lengthPrefixed, true);
  if (lengthPrefixed && encoded.length() == 0) return false;
  const uint32_t duration =
      expireDuration == kTesselDefaultExpire ? expired_in_seconds_ : expireDuration;
  const uint32_t dueDate = duration == 0 ? 0 : nowInSeconds() + duration;
  const size_t prefix =
      lengthPrefixed ? pbRawVarint32Size(static_cast<uint32_t>(encoded.length())) : 0;
  ValueBuffer data(prefix + encoded.length() + Fixed32Size);
  MiniPBWriter writer(data.getPtr(), data.length());
  if (lengthPrefixed) {
    writer.writeData(encoded);
  } else {
    writer.writeRawData(encoded);
  }
  writer.writeRawLittleEndian32(static_cast<int32_t>(dueDate));
  return setDataForKey(data, key, false, true);
}

bool Tessel::setDataForKey(const ValueBuffer& data, const std::string& key, bool isDataHolder,
                           bool checked) {
  if (key.empty() || (!isDataHolder && data.length() == 0)) return false;
  ScopedLock<ThreadLock> lock(&lock_);
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked()) return false;
  try {
    if (!checked && !checkLoadData()) return false;
  } catch (...) {
    TesselError("Exception in checkLoadData!");
    return false;
  }
  // The key is always written from the caller's text, never from bytes
  // borrowed from the file: the space check may compact or remap it. A
  // store of one key appends too: rewriting its payload in place would
  // leave nothing loadable if the process died half way.
  EncryptedValueRecord cryptRecord;
  EncryptedValueRecord* cryptOut = dic_crypt_ ? &cryptRecord : nullptr;
  const auto written = doAppendDataWithKey(data, key, isDataHolder, cryptOut);
  if (!written.first) return false;
  // Expired keys may have gone meanwhile: insert or replace.
  if (dic_) {
    dic_->insertOrAssign(key, written.second, payload());
  } else {
    dic_crypt_->insert_or_assign(key, std::move(cryptRecord));
  }
  has_full_writeback_ = false;
  return true;
}

bool Tessel::recordFits(const std::string& key, size_t valueLength, size_t recordSize) {
  if (KeyValueRecord::fits(key.size(), valueLength) &&
      actual_size_ + recordSize + ItemSizeHolderSize <= kMaxPayloadSize) {
    return true;
  }
  // Its sizes cannot be held in the record or the payload fields.
  TesselError("[%s] refusing a record of key size %zu and value size %zu", id_.c_str(), key.size(),
              valueLength);
  return false;
}

bool Tessel::writeRecord(const ValueBuffer& data, const std::string& key, bool isDataHolder,
                         size_t valueLength) {
  try {
    output_->writeString(key);
    if (isDataHolder) output_->writeRawVarint32(static_cast<int32_t>(valueLength));
    output_->writeData(data);
    return true;
  } catch (const std::exception& e) {
    TesselError("%s", e.what());
  } catch (...) {
    TesselError("append fail");
  }
  return false;
}

// Encrypts a record just written in place and makes its dictionary entry
// (while its value is still plain).
void Tessel::sealRecord(size_t offset, size_t size, size_t keyLength, size_t valueLength,
                        EncryptedValueRecord* cryptRecord) {
  if (!crypter_) return;
  uint8_t* start = payload() + offset;
  const size_t header = size - valueLength;
  if (cryptRecord != nullptr) {
    *cryptRecord = valueLength >= EncryptedValueRecord::kInFileThreshold
                       ? EncryptedValueRecord::inFile(keyLength, header, valueLength,
                                                      static_cast<uint32_t>(offset),
                                                      crypter_->currentState())
                       : EncryptedValueRecord::decrypted(start + header, valueLength);
  }
  crypter_->encrypt(start, start, size);
}

std::pair<bool, KeyValueRecord> Tessel::doAppendDataWithKey(const ValueBuffer& data,
                                                            const std::string& key,
                                                            bool isDataHolder,
                                                            EncryptedValueRecord* cryptRecord) {
  const size_t keyLength = key.size();
  const auto [valueLength, size] = recordShape(key, data, isDataHolder);
  if (!recordFits(key, valueLength, size)) return {false, {}};

  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked() || !ensureMemorySize(size) || !isFileValid() || !output_) {
    return {false, {}};
  }
  const size_t offset = actual_size_;
  if (!writeRecord(data, key, isDataHolder, valueLength)) {
    output_->setPosition(actual_size_);
    return {false, {}};
  }
  sealRecord(offset, size, keyLength, valueLength, cryptRecord);
  crc_digest_ = crc32(crc_digest_, payload() + offset, size);
  writeActualSize(offset + size, crc_digest_, nullptr, false);
  return {true, KeyValueRecord(static_cast<uint32_t>(keyLength), static_cast<uint32_t>(valueLength),
                               static_cast<uint32_t>(offset))};
}

void Tessel::removeDataForKey(const std::string& key) {
  if (key.empty() || !dictionaryContains(key)) return;
  has_full_writeback_ = false;
  const auto written = doAppendDataWithKey(ValueBuffer(), key, false, nullptr);
  if (!written.first) return;
  if (dic_) {
    dic_->erase(key, payload());
  } else {
    dic_crypt_->erase(key);
  }
}

bool Tessel::ensureMemorySize(size_t newSize) {
  if (!isFileValid() || !output_) {
    TesselWarning("[%s] file not valid", id_.c_str());
    return false;
  }
  if (newSize < output_->spaceLeft() && dictionarySize() > 0) return true;
  // Another process's open may have grown the file past this mapping:
  // growing from the mapped size would cut what that process maps.
  if (remapWhenSizeChanged()) {
    resetOutput();
    if (!isFileValid() || !output_) {
      TesselWarning("[%s] file not valid", id_.c_str());
      return false;
    }
    if (newSize < output_->spaceLeft() && dictionarySize() > 0) return true;
  }
  if (enable_key_expire_) filterExpiredKeys();
  // An empty dictionary: the store's first key, whose rewrite needs no
  // flush.
  return expandAndWriteBack(newSize, preparedPayloadSize(), dictionarySize() > 0);
}

uint32_t Tessel::cryptItemSizeHolder() {
  // Keeps the first in-file record where it is, by the holder's size.
  const EncryptedValueRecord* first = nullptr;
  for (const auto& entry : *dic_crypt_) {
    const EncryptedValueRecord& record = entry.second;
    if (record.kind == EncryptedValueRecord::InFile &&
        (first == nullptr || record.offset < first->offset)) {
      first = &record;
    }
  }
  if (first == nullptr) return ItemSizeHolder;
  switch (first->offset) {
    case 1:
      return 0x0F;
    case 2:
      return 0xFF;
    case 3:
      return 0xFFFF;
    case 5:
      return 0xFFFFFFFF;
    default:
      return ItemSizeHolder;
  }
}

size_t Tessel::preparedPayloadSize() {
  if (dic_) {
    size_t total = ItemSizeHolderSize;
    dic_->forEach([&](const KeyValueRecord& record) { total += record.recordSize(); });
    return total;
  }
  size_t total = pbRawVarint32Size(cryptItemSizeHolder());
  for (const auto& [key, record] : *dic_crypt_) {
    if (record.kind == EncryptedValueRecord::InFile) {
      total += record.recordSize();
    } else {
      const size_t length = record.valueLength();
      total += pbRawVarint32Size(static_cast<uint32_t>(key.size())) + key.size() +
               pbRawVarint32Size(static_cast<uint32_t>(length)) + length;
    }
  }
  return total;
}

bool Tessel::expandAndWriteBack(size_t newSize, size_t preparedSize, bool needSync) {
  size_t fileSize = file_->getFileSize();
  const size_t lenNeeded = preparedSize + ActualSizeFieldSize + newSize;
  if (lenNeeded > kMaxPayloadSize) {
    TesselError("[%s] payload of %zu bytes would not fit the file format", id_.c_str(), lenNeeded);
    return false;
  }
  const size_t items = dictionarySize() + 1;
  const size_t avgItemSize = (lenNeeded + items - 1) / items;
  const size_t futureUsage = avgItemSize * std::max<size_t>(8, items / 2);
  if (lenNeeded >= fileSize || (needSync && lenNeeded + futureUsage >= fileSize)) {
    const size_t oldSize = fileSize;
    do {
      fileSize *= 2;
    } while (lenNeeded + futureUsage >= fileSize);
    TesselInfo("extending [%s] file size from %zu to %zu, incoming size:%zu, future usage:%zu",
               id_.c_str(), oldSize, fileSize, newSize, futureUsage);
    const bool grown = file_->truncate(fileSize);
    // Grown or not, the mapping moved: the writer must follow it.
    resetOutput();
    if (!grown) return false;
    if (!isFileValid()) {
      TesselWarning("[%s] file not valid", id_.c_str());
      return false;
    }
    reachRewriteStep(RewriteStep::kGrown);
  }
  return doFullWriteBack(preparedSize, needSync);
}

// Other processes keep offsets into the payload and learn of changes only
// through the meta record. Writing the rewrite's sequence before records
// move (or the file is cut) makes them reload if this writer dies half way,
// instead of reading moved bytes through offsets they still hold; the
// reload then finishes the rewrite from its redo image. The rewrite's own
// meta update raises the sequence to the same number.
void Tessel::announceRewrite() {
  if (!multi_process_ || !meta_file_->isFileValid()) return;
  // Ordered before every byte the rewrite moves afterwards, and before
  // the read marks a cut waits for.
  std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(meta_file_->getMemory() + TesselMetaInfo::kSequenceOffset))
      .store(meta_info_.sequence + 1, std::memory_order_seq_cst);
}

bool Tessel::doFullWriteBack(size_t preparedSize, bool needSync) {
  if (preparedSize + ActualSizeFieldSize > file_->getFileSize()) return false;
  const bool written = crypter_ ? doCryptFullWriteBack(preparedSize, needSync)
                                : doPlainFullWriteBack(preparedSize, needSync);
  if (!written) {
    // The files still hold the state before; memory must follow them.
    clearMemoryCache(true);
    return false;
  }
  has_full_writeback_ = true;
  // No waiting here: the redo image is on disk already, so a power loss
  // before these pages follow is finished from it at the next load.
  if (needSync) sync(MSYNC_ASYNC);
  return true;
}

// Every full rewrite ends here. The new payload goes to the redo image
// first; only then do bytes in the data file move. A crash at any later
// point leaves a meta record that names the image's base or target, and
// the next load finishes the move.
bool Tessel::replacePayload(const uint8_t* image, size_t size, const uint8_t* iv, bool durable) {
  const uint32_t crcDigest = crc32(0, image, size);
  const RedoState base{meta_info_.sequence, meta_info_.actualSize, meta_info_.crcDigest};
  const RedoState target{meta_info_.sequence + 1, static_cast<uint32_t>(size), crcDigest};
  if (!redo_image_.write(base, target, iv, image, durable)) {
    TesselError("[%s] fail to write the redo image of %zu bytes, error %d", id_.c_str(), size,
                platform::LastError());
    return false;
  }
  reachRewriteStep(RewriteStep::kImageWritten);
  announceRewrite();
  reachRewriteStep(RewriteStep::kAnnounced);
  copyIntoPayload(image, size, RewriteStep::kHalfMoved);
  reachRewriteStep(RewriteStep::kMoved);
  writeActualSize(size, crcDigest, iv, true);
  reachRewriteStep(RewriteStep::kMetaWritten);
  return true;
}

void Tessel::copyIntoPayload(const uint8_t* image, size_t size, RewriteStep halfWay) {
  const size_t half = size / 2;
  // An image that is the payload itself has nothing to move.
  if (image != payload()) std::memcpy(payload(), image, half);
  reachRewriteStep(halfWay);
  if (image != payload()) std::memcpy(payload() + half, image + half, size - half);
}

bool Tessel::doPlainFullWriteBack(size_t preparedSize, bool durable) {
  // Every byte counted is a live record behind the usual holder (keys
  // only added, as when the file grows): the payload is its own image and
  // no record moves.
  if (preparedSize == actual_size_ && preparedSize >= ItemSizeHolderSize &&
      readUInt32(payload()) == ItemSizeHolderBytes) {
    if (!replacePayload(payload(), preparedSize, nullptr, durable)) return false;
    resetOutput();
    return true;
  }
  // The records in file order, their offsets beside them so the sort
  // reads no record.
  std::vector<std::pair<uint32_t, KeyValueRecord*>> records;
  records.reserve(dic_->size());
  dic_->forEach([&](KeyValueRecord& record) { records.emplace_back(record.offset, &record); });
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // The new payload, built whole: the holder, then the records in file
  // order, one copy per run of records that lie back to back.
  std::vector<uint8_t> image(preparedSize);
  MiniPBWriter writer(image.data(), image.size());
  writer.writeRawVarint32(ItemSizeHolder);
  std::vector<uint32_t> offsets;
  offsets.reserve(records.size());
  const uint8_t* base = payload();
  size_t runStart = 0;
  size_t runLength = 0;
  for (const auto& [offset, record] : records) {
    if (runLength > 0 && offset != runStart + runLength) {
      writer.writeRawData(base + runStart, runLength);
      runLength = 0;
    }
    if (runLength == 0) runStart = offset;
    offsets.push_back(static_cast<uint32_t>(writer.getPosition() + runLength));
    runLength += record->recordSize();
  }
  if (runLength > 0) writer.writeRawData(base + runStart, runLength);
  if (writer.getPosition() != preparedSize) return false;
  if (!replacePayload(image.data(), preparedSize, nullptr, durable)) return false;
  for (size_t i = 0; i < records.size(); ++i) records[i].second->offset = offsets[i];
  resetOutput();
  return true;
}

bool Tessel::doCryptFullWriteBack(size_t preparedSize, bool durable) {
  // The plain image of the new payload: in-file records first (decrypted
  // with their saved states), then the values held decrypted.
  std::vector<uint8_t> image(preparedSize);
  MiniPBWriter writer(image.data(), image.size());
  writer.writeRawVarint32(static_cast<int32_t>(cryptItemSizeHolder()));
  std::vector<const EncryptedValueRecord*> inFile;
  for (const auto& entry : *dic_crypt_) {
    if (entry.second.kind == EncryptedValueRecord::InFile) inFile.push_back(&entry.second);
  }
  std::sort(inFile.begin(), inFile.end(),
            [](const EncryptedValueRecord* a, const EncryptedValueRecord* b) {
              return a->offset < b->offset;
            });
  for (const EncryptedValueRecord* record : inFile) {
    CfbCipher clone = crypter_->cloneWithState(record->cipherState);
    clone.decrypt(payload() + record->offset, writer.curWritePointer(), record->recordSize());
    writer.seek(record->recordSize());
  }
  for (const auto& [key, record] : *dic_crypt_) {
    if (record.kind == EncryptedValueRecord::InFile) continue;
    writer.writeString(key);
    writer.writeData(record.toValueBuffer(payload(), *crypter_));
  }
  // A new stream under a new IV; the store's own cipher keeps the old one
  // until the new payload is in place.
  CfbCipherState fresh;
  CfbCipher::fillRandomIV(fresh.vector);
  crypter_->cloneWithState(fresh).encrypt(image.data(), image.data(), preparedSize);
  if (!replacePayload(image.data(), preparedSize, fresh.vector, durable)) return false;
  resetOutput();
  // Rebuilt from the new stream, so in-file records carry their new states.
  crypter_->resetIV(fresh.vector, sizeof(fresh.vector));
  decodePayload(0, preparedSize, false);
  return true;
}

bool Tessel::fullWriteback(bool onlyWhileExpired) {
  if (has_full_writeback_ || need_load_from_file_) return true;
  if (!isFileValid()) {
    TesselWarning("[%s] file not valid", id_.c_str());
    return false;
  }
  // Callers hold it already, after checkLoadData: the dictionary written
  // back must be the files' latest state.
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked()) return false;
  if (enable_key_expire_) {
    const size_t filtered = filterExpiredKeys();
    if (onlyWhileExpired && filtered == 0) return true;
  }
  if (dictionarySize() == 0) {
    clearAll(false);
    return true;
  }
  const size_t preparedSize = preparedPayloadSize();
  const size_t fileSize = file_->getFileSize();
  if (preparedSize + ActualSizeFieldSize > fileSize) {
    return expandAndWriteBack(preparedSize + ActualSizeFieldSize - fileSize, preparedSize, true);
  }
  return doFullWriteBack(preparedSize, true);
}

// ---- trim, clear, expiry -------------------------------------------

void Tessel::trim() {
  ScopedLock<ThreadLock> lock(&lock_);
  TesselInfo("prepare to trim %s", id_.c_str());
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked() || !checkLoadData()) return;
  if (!isFileValid()) {
    TesselWarning("[%s] file not valid", id_.c_str());
    return;
  }
  if (actual_size_ == 0) {
    clearAll(false);
    return;
  }
  if (file_->getFileSize() <= expected_capacity_) return;
  const uint32_t sequence = meta_info_.sequence;
  // A write-back that failed leaves nothing measured to cut to.
  if (!fullWriteback() || need_load_from_file_) return;
  // Both files on disk: the redo images are not needed to reach this
  // state any more, and their space goes back too.
  sync(MSYNC_SYNC);
  redo_image_.discard();
  const size_t oldSize = file_->getFileSize();
  size_t fileSize = oldSize;
  while (fileSize > actual_size_ * 2 + ActualSizeFieldSize + ItemSizeHolderSize) fileSize /= 2;
  fileSize = std::max(fileSize, expected_capacity_);
  if (fileSize == oldSize) {
    TesselInfo("there's no need to trim %s with size %zu, actualSize %zu", id_.c_str(), oldSize,
               actual_size_);
    return;
  }
  TesselInfo("trimming %s from %zu to %zu, actualSize %zu", id_.c_str(), oldSize, fileSize,
             actual_size_);
  // Other processes learn of the cut through the sequence: raised by the
  // write-back, or else here.
  const bool raise = meta_info_.sequence == sequence;
  if (raise) announceRewrite();
  const bool cut = cutDataFile(fileSize);
  if (raise) writeActualSize(actual_size_, crc_digest_, nullptr, true);
  if (!cut) return;
  TesselInfo("finish trim %s from %zu to %zu", id_.c_str(), oldSize, fileSize);
}

void Tessel::clearAll(bool keepSpace) {
  TesselInfo("cleaning all key-values from [%s]", id_.c_str());
  ScopedLock<ThreadLock> lock(&lock_);
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked() || !checkLoadData()) return;
  if (!isFileValid()) {
    TesselWarning("[%s] file not valid", id_.c_str());
    return;
  }
  if (file_->getFileSize() == expected_capacity_ && actual_size_ == 0) {
    TesselInfo("nothing to clear for [%s]", id_.c_str());
    return;
  }
  announceRewrite();
  uint8_t iv[AES_KEY_LEN];
  CfbCipher::fillRandomIV(iv);
  if (crypter_) crypter_->resetIV(iv, sizeof(iv));
  // The empty state first, then the cut: a crash between the two leaves
  // an empty store, never the older records the cut kept.
  writeActualSize(0, 0, iv, true);
  meta_file_->msync(MSYNC_SYNC);
  // The raised sequence on disk names no image any more.
  redo_image_.discard();
  if (!keepSpace) cutDataFile(expected_capacity_);
  clearMemoryCache(keepSpace);
  loadFromFile();
}

bool Tessel::cutDataFile(size_t size) {
  // Readers that looked before the sequence changed may still use pages
  // past the new end.
  store_lock_.waitForReaders();
  const bool cut = file_->truncate(size);
  resetOutput();
  return cut;
}

size_t Tessel::filterExpiredKeys() {
  if (!enable_key_expire_ || dictionarySize() == 0) return 0;
  ScopedProcessLock shared(&process_lock_);
  if (!shared.locked()) return 0;
  const uint32_t now = nowInSeconds();
  TesselInfo("filtering expired keys inside [%s] now: %u, m_expiredInSeconds: %u", id_.c_str(), now,
             expired_in_seconds_);
  size_t deleted = 0;
  auto expired = [&](const std::string_view key, const uint8_t* value, size_t length) {
    uint32_t dueDate = 0;
    if (!isExpired(value, length, now, &dueDate)) return false;
    TesselInfo("deleting expired key [%s], due date %u", std::string(key).c_str(), dueDate);
    ++deleted;
    return true;
  };
  if (dic_) {
    // Keys borrowed from the payload stay put while the table changes.
    std::vector<std::string_view> gone;
    dic_->forEach([&](const KeyValueRecord& record) {
      const std::string_view key = KeyIndex::keyOf(record, payload());
      if (expired(key, record.valuePtr(payload()), record.valueSize)) gone.push_back(key);
    });
    for (const std::string_view key : gone) dic_->erase(key, payload());
  } else {
    for (auto itr = dic_crypt_->begin(); itr != dic_crypt_->end();) {
      const ValueBuffer value = itr->second.toValueBuffer(payload(), *crypter_);
      if (expired(itr->first, value.getPtr(), value.length())) {
        itr = dic_crypt_->erase(itr);
      } else {
        ++itr;
      }
    }
  }
  if (deleted > 0) TesselInfo("deleted %zu expired keys inside [%s]", deleted, id_.c_str());
  return deleted;
}

ValueBuffer Tessel::getDataWithoutMTimeForKey(const std::string& key) {
  ScopedLock<ThreadLock> lock(&lock_);
  ScopedProcessLock shared(&process_lock_);
  if (!shared.locked() || !checkLoadData()) return ValueBuffer();
  ValueBuffer raw = getRawDataForKey(key);
  uint32_t dueDate = 0;
  if (raw.length() < Fixed32Size) return raw;
  if (isExpired(raw.getPtr(), raw.length(), nowInSeconds(), &dueDate)) {
    TesselInfo("deleting expired key [%s] in tessel [%s], due date %u", key.c_str(), id_.c_str(),
               dueDate);
    removeDataForKey(key);
    return ValueBuffer();
  }
  const size_t length = raw.length();
  return ValueBuffer(std::move(raw), length - Fixed32Size);
}

}  // namespace tessel
