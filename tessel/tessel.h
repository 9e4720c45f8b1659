// The key-value store: one Tessel object per store ID (and root), handed
// out by tesselWithID and kept until the process ends. Values live in a
// memory-mapped, CRC-checked data file and its ".crc" meta file; in
// multi-process mode several processes share them, each picking up the
// others' changes on its next call.
//
// Every full rewrite of the data file first stores the new payload in the
// meta file's redo area (RedoImage), so a process killed at any point
// loses no write that returned; the next load finishes a torn rewrite.
//
// Every operation may be called from any thread: a re-entrant per-store
// thread lock serialises them, then a cross-process lock in the meta
// file's first page (StoreLock) serialises processes; an operation whose
// cross-process lock cannot be taken fails. Lock order is always thread
// lock, then cross-process lock. In multi-process mode a read of a store
// that no other process changed since this one last looked takes no
// cross-process lock: it checks the meta record before and after (a full
// rewrite announces its sequence before it moves anything) and reads
// again under the lock when it changed. initializeTessel must run first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessel/encrypted_value_record.h"
#include "tessel/interprocess_lock.h"
#include "tessel/memory_file.h"
#include "tessel/mini_pb_coder.h"
#include "tessel/redo_image.h"
#include "tessel/rewrite_probe.h"
#include "tessel/store_lock.h"
#include "tessel/tessel_log.h"
#include "tessel/tessel_meta_info.h"
#include "tessel/thread_lock.h"
#include "tessel/value_buffer.h"

namespace tessel {

class CfbCipher;
class MiniPBWriter;

enum TesselMode : int {
  TesselSingleProcess = 1,
  TesselMultiProcess = 2,
};

// What to do with a store whose data fails its checks.
enum TesselRecoverStrategic : int {
  OnErrorDiscard = 0,
  OnErrorRecover = 1,
};
enum TesselErrorType : int {
  TesselErrorTypeCRCCheckFail = 0,
  TesselErrorTypeFileLength = 1,
};
using TesselErrorHandler = TesselRecoverStrategic (*)(const std::string& id, TesselErrorType type);
// Told the ID of a store whose files another process changed.
using TesselContentChangeHandler = void (*)(const std::string& id);

// A setter's duration argument that means "the store's default".
inline constexpr uint32_t kTesselDefaultExpire = UINT32_MAX;

class Tessel {
 public:
  // Sets the process-wide log level and handler (none: print), runs the
  // one-time set-up, makes `rootDir` the root of stores opened without a
  // root of their own and creates it. The last call wins; stores already
  // open keep their paths.
  static void initializeTessel(const std::string& rootDir, int logLevel = TesselLogLevelInfo,
                               TesselLogHandler handler = nullptr);
  // The store for `id`: the same object for every later call with the
  // same ID and root (mode, key and capacity of later calls are ignored).
  // Null for an empty ID or before initializeTessel. `cryptKey` (non-empty)
  // encrypts the payload; `rootPath` (non-empty) puts the files there.
  static Tessel* tesselWithID(const std::string& id, int mode = TesselSingleProcess,
                              const std::string* cryptKey = nullptr,
                              const std::string* rootPath = nullptr, size_t expectedCapacity = 0);

  // Process-wide handlers; none by default (damaged data is discarded).
  static void setErrorHandler(TesselErrorHandler handler);
  static void setContentChangeHandler(TesselContentChangeHandler handler);

  Tessel(const Tessel&) = delete;
  Tessel& operator=(const Tessel&) = delete;

  // Typed getters: the default (or false) when the key is empty, absent
  // or its value does not decode (logged).
  bool getBool(const std::string& key, bool defaultValue = false, bool* hasValue = nullptr);
  int32_t getInt32(const std::string& key, int32_t defaultValue = 0, bool* hasValue = nullptr);
  double getDouble(const std::string& key, double defaultValue = 0, bool* hasValue = nullptr);
  // True when found and decoded; `result` untouched otherwise.
  bool getString(const std::string& key, std::string& result, bool inplaceModification = true);
  // A copy of a byte-array value; empty when absent.
  ValueBuffer getBytes(const std::string& key);

  // Setters take the value first, then the key; false for an empty key or
  // when the files cannot take the value (disk full, key too long).
  bool setString(const std::string& value, const std::string& key,
                 uint32_t expireDuration = kTesselDefaultExpire);
  bool setInt32(int32_t value, const std::string& key,
                uint32_t expireDuration = kTesselDefaultExpire);
  bool setBool(bool value, const std::string& key, uint32_t expireDuration = kTesselDefaultExpire);
  bool setDouble(double value, const std::string& key,
                 uint32_t expireDuration = kTesselDefaultExpire);
  // A byte array, read back by getBytes.
  bool setBytes(const ValueBuffer& value, const std::string& key,
                uint32_t expireDuration = kTesselDefaultExpire);

  bool containsKey(const std::string& key);
  // Keys in no particular order; with `filterExpireKeys`, expired keys are
  // dropped first.
  std::vector<std::string> allKeys(bool filterExpireKeys = false);
  size_t count();
  void removeValueForKey(const std::string& key);
  void removeValuesForKeys(const std::vector<std::string>& keys);
  // Drops every key; the file shrinks to its capacity unless `keepSpace`.
  void clearAll(bool keepSpace = false);
  // Shrinks the data file towards the size in use.
  void trim();
  // Drops the in-memory state; the next call loads both files again.
  void clearMemoryCache(bool keepSpace = false);

  // One level of the exclusive cross-process lock, held between the two
  // calls (a cross-process critical section over the store). Only the
  // thread lock is touched in single-process mode.
  void lock();
  void unlock();
  // Flushes both files; MSYNC_SYNC waits until they are on disk.
  void sync(SyncFlag flag = MSYNC_SYNC);

  const std::string& mmapID() const { return id_; }
  const std::string& dataPath() const { return path_; }
  size_t totalSize();
  size_t actualSize();
  bool isMultiProcess() const { return multi_process_; }

 private:
  Tessel(const std::string& id, int mode, const std::string* cryptKey, const std::string& root,
         size_t expectedCapacity);
  ~Tessel();

  static void initialize();
  static TesselRecoverStrategic onError(const std::string& id, TesselErrorType type);
  static void onContentChange(const std::string& id);

  // Loading and checking (tessel_io.cpp). Those returning bool give
  // false when a cross-process lock could not be taken: the caller fails.
  enum class DataCheck { kDecided, kReload, kLockFailed };
  bool loadFromFile();
  bool partialLoadFromFile();
  bool checkLoadData();
  void loadMetaInfoAndCheck();
  DataCheck checkDataValid(ScopedProcessLock& exclusive, bool& redone, bool& loadFromFile,
                           bool& needFullWriteback);
  // Whether the meta record on disk names another state than this
  // process holds (sequence, actual size or CRC).
  bool metaChangedOnDisk() const;
  uint32_t sequenceOnDisk() const;
  // Runs `read` without the cross-process lock when no other process
  // changed the store since this one last looked, and true when nothing
  // changed while it ran either; false: read again under the lock.
  template <typename Read>
  bool readUnlocked(Read read);
  bool redoTornRewrite(RedoImage::Match match);
  void checkLastConfirmedInfo(bool& loadFromFile);
  bool checkFileCRCValid(size_t actualSize, uint32_t crcDigest);
  size_t readActualSize();
  bool writeActualSize(size_t size, uint32_t crcDigest, const void* iv, bool increaseSequence);
  bool remapWhenSizeChanged();
  void decodePayload(size_t from, size_t to, bool greedy);

  // Writing (tessel_io.cpp).
  // `checked`: the caller holds both locks and ran checkLoadData already.
  bool setDataForKey(const ValueBuffer& data, const std::string& key, bool isDataHolder,
                     bool checked = false);
  bool setEncodedValue(const ValueBuffer& encoded, const std::string& key, uint32_t expireDuration,
                       bool lengthPrefixed);
  std::pair<bool, KeyValueRecord> doAppendDataWithKey(const ValueBuffer& data,
                                                      const std::string& key, bool isDataHolder,
                                                      EncryptedValueRecord* cryptRecord);
  bool recordFits(const std::string& key, size_t valueLength, size_t recordSize);
  bool writeRecord(const ValueBuffer& data, const std::string& key, bool isDataHolder,
                   size_t valueLength);
  void sealRecord(size_t offset, size_t size, size_t keyLength, size_t valueLength,
                  EncryptedValueRecord* cryptRecord);
  void removeDataForKey(const std::string& key);
  bool ensureMemorySize(size_t newSize);
  size_t preparedPayloadSize();
  uint32_t cryptItemSizeHolder();
  bool expandAndWriteBack(size_t newSize, size_t preparedSize, bool needSync);
  bool doFullWriteBack(size_t preparedSize, bool needSync);
  void announceRewrite();
  bool doPlainFullWriteBack(size_t preparedSize, bool durable);
  bool doCryptFullWriteBack(size_t preparedSize, bool durable);
  // Shrinks the data file. REQUIRES: the exclusive lock, and a sequence
  // on disk that tells every other process to reload.
  bool cutDataFile(size_t size);
  bool replacePayload(const uint8_t* image, size_t size, const uint8_t* iv, bool durable);
  void copyIntoPayload(const uint8_t* image, size_t size, RewriteStep halfWay);
  bool fullWriteback(bool onlyWhileExpired = false);
  size_t filterExpiredKeys();
  ValueBuffer getDataWithoutMTimeForKey(const std::string& key);
  ValueBuffer getDataForKey(const std::string& key);
  ValueBuffer getRawDataForKey(const std::string& key);
  template <typename T, typename Decode>
  T getTyped(const std::string& key, const char* function, int line, T defaultValue,
             bool* hasValue, Decode decode);
  void resetOutput();
  void resetCipherToMeta();
  bool isFileValid() const { return file_->isFileValid(); }
  // Null while the data file is not mapped.
  uint8_t* payload() const {
    uint8_t* memory = file_->getMemory();
    return memory != nullptr ? memory + sizeof(uint32_t) : nullptr;
  }
  size_t dictionarySize() const;
  std::vector<std::string> dictionaryKeys() const;
  bool dictionaryContains(const std::string& key) const;

  const std::string id_;
  std::string mmap_key_;
  const std::string path_;
  const std::string crc_path_;
  std::unique_ptr<PlainDictionary> dic_;
  std::unique_ptr<CryptDictionary> dic_crypt_;
  const size_t expected_capacity_;
  std::unique_ptr<MemoryFile> file_;
  size_t actual_size_ = 0;
  std::unique_ptr<MiniPBWriter> output_;
  bool need_load_from_file_ = true;
  bool has_full_writeback_ = false;
  uint32_t crc_digest_ = 0;
  std::unique_ptr<MemoryFile> meta_file_;
  RedoImage redo_image_;
  TesselMetaInfo meta_info_;
  std::unique_ptr<CfbCipher> crypter_;
  ThreadLock lock_;
  StoreLock store_lock_;
  // Reads and writes alike: a hold excludes every other process.
  InterProcessLock process_lock_;
  bool enable_key_expire_ = false;
  // Keys at the last clearMemoryCache: sizes the dictionary of the reload.
  size_t count_hint_ = 0;
  uint32_t expired_in_seconds_ = 0;
  const bool multi_process_;
};

}  // namespace tessel
