/*
 * Opens stores, hands out one object per store, and serves typed reads, key queries, removals and
 * flushes. Typed getters, containsKey, allKeys and count first try readUnlocked; if that yields no
 * usable result they go through checkLoadData before consulting the dictionary. A store has either
 * dic_ or dic_crypt_, and their records refer to bytes in the mapped payload, so a borrowed value
 * must be consumed before the locks are dropped. Where both locks are taken, the thread lock comes
 * first and the cross-process lock second.
 */
#include "tessel/tessel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/path.h"
#include "tessel/cfb_cipher.h"
#include "tessel/mini_pb_reader.h"
#include "tessel/mini_pb_writer.h"
#include "tessel/tessel_md5.h"
#include "tessel/tessel_paths.h"

namespace tessel {

namespace {

constexpr const char* kTesselVersion = "v1.3.4";

// Process-wide state. Stores are never destroyed, so neither is this.
struct Registry {
  std::recursive_mutex lock;
  std::unordered_map<std::string, Tessel*> instances;
  std::string root;
  bool initialized = false;
};

// Allocated once and not deleted, so the registry stays usable while other static objects are
// destroyed at exit.
Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

std::once_flag g_initialize_once;

using ScopedThreadLock = ScopedLock<ThreadLock>;

// A decode of stored value bytes: the value, or absence, or a failure
// with its text (logged by the getter only once the bytes are trusted).
template <typename T>
struct Decoded {
  T value{};
  bool found = false;
  bool failed = false;
  std::string error;
};

template <typename T, typename Decode>
Decoded<T> decodeBytes(const ValueBuffer& data, Decode decode) {
  Decoded<T> out;
  // Lookups report a missing key as an empty buffer, so this is absence and not a decoding
  // failure.
  if (data.length() == 0) return out;
  // The reader throws on truncated or malformed bytes. The exception is kept as text, because a
  // read made without the cross-process lock may be discarded and repeated, and must not have
  // logged anything by then.
  try {
    MiniPBReader reader(data);
    out.value = decode(reader);
    out.found = true;
  } catch (const std::exception& e) {
    out.failed = true;
    out.error = e.what();
  } catch (...) {
    out.failed = true;
    out.error = "decode fail";
  }
  return out;
}

// The getter's answer; a failure is logged under its name and reads as
// absence.
template <typename T>
T answer(const Decoded<T>& decoded, const char* function, int line, T defaultValue,
         bool* hasValue) {
  if (decoded.failed) {
    tesselLog(TesselLogLevelError, tesselBaseName(__FILE__), function, line, "%s",
              decoded.error.c_str());
  }
  if (hasValue != nullptr) *hasValue = decoded.found;
  return decoded.found ? decoded.value : defaultValue;
}

}  // namespace

void Tessel::initialize() {
  registry();
  TesselInfo("version %s, page size %d, arch %s", kTesselVersion, static_cast<int>(getPageSize()),
             "x86_64");
}

// The log settings come first, so that the line logged by initialize already uses them. That line
// appears once per process, while a later call still replaces the log settings and the root.
void Tessel::initializeTessel(const std::string& rootDir, int logLevel, TesselLogHandler handler) {
  setTesselLogLevel(logLevel);
  setTesselLogHandler(handler);
  ThreadLock::ThreadOnce(&g_initialize_once, initialize);
  {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.root = rootDir;
    r.initialized = true;
  }
  mkPath(rootDir);
  TesselInfo("root dir: %s", rootDir.c_str());
}

// The registry owns the returned object, so callers do not delete it. When the store is already
// open, the existing object is returned and the mode, key and capacity arguments have no effect.
Tessel* Tessel::tesselWithID(const std::string& id, int mode, const std::string* cryptKey,
                             const std::string* rootPath, size_t expectedCapacity) {
  if (id.empty()) return nullptr;
  Registry& r = registry();
  bool ownRoot = false;
  std::string root;
  std::string mmapKey;
  {
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (!r.initialized) {
      TesselError("Tessel is not initialized: call initializeTessel before opening [%s]",
                  id.c_str());
      return nullptr;
    }
    // Passing the process root explicitly counts as passing none, so both ways of opening an ID
    // reach the same object.
    ownRoot = rootPath != nullptr && !rootPath->empty() && *rootPath != r.root;
    // Copied while the registry lock is held, since initializeTessel may change the root once it
    // is released.
    root = ownRoot ? *rootPath : r.root;
    // Same ID under two roots: two stores.
    mmapKey = ownRoot ? md5Hex(root + platform::kPathSeparator + id) : id;
    auto found = r.instances.find(mmapKey);
    if (found != r.instances.end()) return found->second;
  }
  if (ownRoot) {
    const std::string special =
        root + platform::kPathSeparator + kSpecialCharacterDirectoryName;
    if (!isFileExist(special)) mkPath(special);
    TesselInfo("prepare to load %s (id %s) from rootPath %s", id.c_str(), mmapKey.c_str(),
               root.c_str());
  }
  // Opening maps the files, which waits while another process holds the
  // store's file lock: never under the registry lock, or every other
  // store's open would wait too.
  Tessel* store = new Tessel(id, mode, cryptKey, root, expectedCapacity);
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // The lookup above is out of date by now, because the lock was released in between. emplace
  // leaves an existing entry alone and returns it.
  auto [entry, inserted] = r.instances.emplace(mmapKey, store);
  if (!inserted) {
    // Another thread opened it meanwhile; its object is the one handed out.
    delete store;
    return entry->second;
  }
  store->mmap_key_ = mmapKey;
  return store;
}

namespace {
std::atomic<TesselErrorHandler> g_error_handler{nullptr};
std::atomic<TesselContentChangeHandler> g_content_change_handler{nullptr};
}  // namespace

void Tessel::setErrorHandler(TesselErrorHandler handler) { g_error_handler.store(handler); }
void Tessel::setContentChangeHandler(TesselContentChangeHandler handler) {
  g_content_change_handler.store(handler);
}

TesselRecoverStrategic Tessel::onError(const std::string& id, TesselErrorType type) {
  TesselErrorHandler handler = g_error_handler.load();
  // Without a handler the answer is to discard. The pointer was loaded once, so the one tested is
  // the one called.
  return handler != nullptr ? handler(id, type) : OnErrorDiscard;
}

void Tessel::onContentChange(const std::string& id) {
  if (TesselContentChangeHandler handler = g_content_change_handler.load()) handler(id);
}

Tessel::Tessel(const std::string& id, int mode, const std::string* cryptKey,
               const std::string& root, size_t expectedCapacity)
    : id_(id),
      path_(mappedKVPathWithID(id, root)),
      crc_path_(crcPathWithID(path_)),
      expected_capacity_(roundUpToPages(expectedCapacity)),
      file_(std::make_unique<MemoryFile>(path_, expected_capacity_)),
      meta_file_(std::make_unique<MemoryFile>(crc_path_, 0)),
      redo_image_(meta_file_.get()),
      store_lock_(crc_path_),
      process_lock_(&store_lock_),
      multi_process_((mode & TesselMultiProcess) != 0) {
  // Exactly one dictionary is created, and crypter_ exists only together with dic_crypt_. Other
  // methods rely on this: they test dic_ and otherwise use dic_crypt_ and crypter_ without a
  // further check. An empty key means no encryption.
  if (cryptKey != nullptr && !cryptKey->empty()) {
    dic_crypt_ = std::make_unique<CryptDictionary>();
    crypter_ = std::make_unique<CfbCipher>(cryptKey->data(), cryptKey->size());
  } else {
    dic_ = std::make_unique<PlainDictionary>();
  }
  lock_.initialize();
  process_lock_.setEnable(multi_process_);
}

Tessel::~Tessel() = default;

size_t Tessel::dictionarySize() const { return dic_ ? dic_->size() : dic_crypt_->size(); }

bool Tessel::dictionaryContains(const std::string& key) const {
  // The plain dictionary compares against key bytes in the payload, so the mapping must be valid
  // here; the encrypted one holds its keys as strings of its own.
  return dic_ ? dic_->contains(key, payload()) : dic_crypt_->count(key) > 0;
}

ValueBuffer Tessel::getDataForKey(const std::string& key) {
  if (!checkLoadData()) return ValueBuffer();  // first: it learns whether values have due dates
  reachReadAfterLoad();
  if (enable_key_expire_) return getDataWithoutMTimeForKey(key);
  return getRawDataForKey(key);
}

// Looks up what is already loaded and does not load or check anything itself. getDataForKey calls
// it after checkLoadData, and getTyped calls it inside readUnlocked, which has ruled out a pending
// load and values with due dates.
ValueBuffer Tessel::getRawDataForKey(const std::string& key) {
  if (dic_) {
    const KeyValueRecord* found = dic_->find(key, payload());
    if (found == nullptr) return ValueBuffer();
    // Borrowed from the mapping, not copied: valid only while no rewrite can move the bytes.
    return ValueBuffer(found->valuePtr(payload()), found->valueSize, true);
  }
  auto found = dic_crypt_->find(key);
  if (found == dic_crypt_->end()) return ValueBuffer();
  return found->second.toValueBuffer(payload(), *crypter_);
}

// Tries the read without the cross-process lock, then repeats it under that lock if the first
// result cannot be used. `decode` may therefore run twice in one call. An empty key, a missing key
// and malformed bytes all give `defaultValue`, with *hasValue set to false.
template <typename T, typename Decode>
T Tessel::getTyped(const std::string& key, const char* function, int line, T defaultValue,
                   bool* hasValue, Decode decode) {
  if (key.empty()) {
    if (hasValue != nullptr) *hasValue = false;
    return defaultValue;
  }
  ScopedThreadLock lock(&lock_);
  Decoded<T> decoded;
  if (!readUnlocked([&] { decoded = decodeBytes<T>(getRawDataForKey(key), decode); })) {
    // Stays in scope until decodeBytes returns, because `data` may point into the mapping.
    ScopedProcessLock shared(&process_lock_);
    // A failed lock reads as absence (the lock logged why).
    const ValueBuffer data = shared.locked() ? getDataForKey(key) : ValueBuffer();
    decoded = decodeBytes<T>(data, decode);
  }
  // Only the result that counts reaches this line, so a failure seen in a discarded unlocked read
  // is never logged.
  return answer(decoded, function, line, defaultValue, hasValue);
}

// Runs `read` against the mappings with only a read mark and tells whether its result may be used.
// False means that `read` did not run, or that it ran while a rewrite began; the caller then
// repeats the work on the locked path.
template <typename Read>
bool Tessel::readUnlocked(Read read) {
  // A single-process store gains nothing from this path, a store not yet loaded has no dictionary
  // to consult, and values with due dates need getDataWithoutMTimeForKey. If this process already
  // holds the lock, the locked path only adds a level.
  if (!multi_process_ || need_load_from_file_ || enable_key_expire_ || store_lock_.held() ||
      !isFileValid() || !meta_file_->isFileValid()) {
    return false;
  }
  // Marked first: a process that would cut the data file waits for the
  // mark, or this check sees the sequence it raised before cutting.
  ScopedReadMark mark(&store_lock_);
  // A changed meta record means there is something to load, which is left to the locked path.
  if (!mark.marked() || metaChangedOnDisk()) return false;
  reachUnlockedRead();
  read();
  // Whatever was read stands unless a rewrite began meanwhile: appends
  // leave every byte this process knows of where it is.
  platform::ProcessLock::OrderLoads();
  return sequenceOnDisk() == meta_info_.sequence;
}

bool Tessel::getBool(const std::string& key, bool defaultValue, bool* hasValue) {
  return getTyped<bool>(key, "getBool", __LINE__, defaultValue, hasValue,
                        [](MiniPBReader& r) { return r.readBool(); });
}

int32_t Tessel::getInt32(const std::string& key, int32_t defaultValue, bool* hasValue) {
  return getTyped<int32_t>(key, "getInt32", __LINE__, defaultValue, hasValue,
                           [](MiniPBReader& r) { return r.readInt32(); });
}

double Tessel::getDouble(const std::string& key, double defaultValue, bool* hasValue) {
  return getTyped<double>(key, "getDouble", __LINE__, defaultValue, hasValue,
                          [](MiniPBReader& r) { return r.readDouble(); });
}

bool Tessel::getString(const std::string& key, std::string& result, bool inplaceModification) {
  // Decoded aside, so `result` is untouched when the key is missing or its bytes are malformed.
  // readString replaces the whole string, so a second run leaves nothing of the first.
  std::string decoded;
  const bool found = getTyped<bool>(key, "getString", __LINE__, false, nullptr, [&](MiniPBReader& r) {
    r.readString(decoded);
    // The decoded value is just this flag, so a stored string of length 0 still counts as found.
    return true;
  });
  if (!found) return false;
  if (inplaceModification) {
    // Hands over the decoded storage without copying; the other branch copies the characters into
    // `result`.
    result.swap(decoded);
  } else {
    result = decoded;
  }
  return true;
}

ValueBuffer Tessel::getBytes(const std::string& key) {
  ValueBuffer bytes;
  getTyped<bool>(key, "getBytes", __LINE__, false, nullptr, [&](MiniPBReader& r) {
    // Copied, because the buffer is returned to a caller that holds none of the locks.
    bytes = r.readData(true, false);
    return true;
  });
  return bytes;
}

bool Tessel::setString(const std::string& value, const std::string& key, uint32_t expireDuration) {
  if (key.empty()) return false;
  // Borrows the characters of `value`, which holds for the duration of the call. Strings and bytes
  // pass true last and numbers false: the getters for strings and bytes expect a length prefix,
  // and this buffer does not contain one.
  return setEncodedValue(ValueBuffer(value.data(), value.size(), true), key, expireDuration, true);
}

bool Tessel::setBytes(const ValueBuffer& value, const std::string& key, uint32_t expireDuration) {
  if (key.empty()) return false;
  return setEncodedValue(value, key, expireDuration, true);
}

bool Tessel::setInt32(int32_t value, const std::string& key, uint32_t expireDuration) {
  if (key.empty()) return false;
  // Sized to the exact encoding before the writer runs, since the writer throws if it does not
  // fit: 5 takes one byte, -1 takes ten.
  ValueBuffer data(pbInt32Size(value));
  MiniPBWriter writer(data.getPtr(), data.length());
  writer.writeInt32(value);
  return setEncodedValue(data, key, expireDuration, false);
}

bool Tessel::setBool(bool value, const std::string& key, uint32_t expireDuration) {
  if (key.empty()) return false;
  ValueBuffer data(1);
  MiniPBWriter writer(data.getPtr(), data.length());
  writer.writeBool(value);
  return setEncodedValue(data, key, expireDuration, false);
}

bool Tessel::setDouble(double value, const std::string& key, uint32_t expireDuration) {
  if (key.empty()) return false;
  ValueBuffer data(8);
  MiniPBWriter writer(data.getPtr(), data.length());
  writer.writeDouble(value);
  return setEncodedValue(data, key, expireDuration, false);
}

bool Tessel::containsKey(const std::string& key) {
  if (key.empty()) return false;
  ScopedThreadLock lock(&lock_);
  bool contained = false;
  if (readUnlocked([&] { contained = dictionaryContains(key); })) return contained;
  // Held until the key bytes are read: they lie in the mapping, where
  // another process's rewrite would move them.
  ScopedProcessLock shared(&process_lock_);
  if (!shared.locked() || !checkLoadData()) return false;
  reachReadAfterLoad();
  // The dictionary alone is not enough once values have due dates: a key counts as present only if
  // its lookup returns bytes.
  if (enable_key_expire_) return getDataWithoutMTimeForKey(key).length() != 0;
  return dictionaryContains(key);
}

std::vector<std::string> Tessel::allKeys(bool filterExpireKeys) {
  ScopedThreadLock lock(&lock_);
  std::vector<std::string> keys;
  if (readUnlocked([&] { keys = dictionaryKeys(); })) return keys;
  // Held until the keys are copied out of the mapping, as in containsKey.
  ScopedProcessLock shared(&process_lock_);
  if (!shared.locked() || !checkLoadData()) return {};
  // Must precede the listing, which copies whatever the dictionary holds at that moment. Without
  // the flag, a store with due dates lists its keys as they stand.
  if (filterExpireKeys && enable_key_expire_) fullWriteback(true);
  reachReadAfterLoad();
  return dictionaryKeys();
}

std::vector<std::string> Tessel::dictionaryKeys() const {
  std::vector<std::string> keys;
  keys.reserve(dictionarySize());
  if (dic_) {
    dic_->forEach([&](const KeyValueRecord& record) {
      // Builds an owned string from key bytes in the mapping, so the list stays valid after the
      // locks are gone.
      keys.emplace_back(KeyIndex::keyOf(record, payload()));
    });
  } else {
    for (const auto& entry : *dic_crypt_) keys.push_back(entry.first);
  }
  return keys;
}

size_t Tessel::count() {
  ScopedThreadLock lock(&lock_);
  size_t keys = 0;
  if (readUnlocked([&] { keys = dictionarySize(); })) return keys;
  // Only the number of entries is needed, so no key bytes are read from the mapping after the
  // load. A failed load counts as 0.
  return checkLoadData() ? dictionarySize() : 0;
}

size_t Tessel::totalSize() {
  ScopedThreadLock lock(&lock_);
  return checkLoadData() ? file_->getFileSize() : 0;
}

size_t Tessel::actualSize() {
  ScopedThreadLock lock(&lock_);
  return checkLoadData() ? actual_size_ : 0;
}

void Tessel::removeValueForKey(const std::string& key) {
  if (key.empty()) return;
  ScopedThreadLock lock(&lock_);
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked() || !checkLoadData()) return;
  removeDataForKey(key);
}

void Tessel::removeValuesForKeys(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  if (keys.size() == 1) {
    removeValueForKey(keys[0]);
    return;
  }
  ScopedThreadLock lock(&lock_);
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked() || !checkLoadData()) return;
  size_t deleted = 0;
  for (const std::string& key : keys) {
    // Erases from the dictionary only; the files follow in one rewrite for the whole batch. A key
    // that is absent or listed twice adds nothing to `deleted`, so a batch that matches no key
    // writes nothing.
    deleted += dic_ ? dic_->erase(key, payload()) : dic_crypt_->erase(key);
  }
  if (deleted > 0) {
    // Cleared before the call, since the dictionary no longer matches what the last full rewrite
    // stored.
    has_full_writeback_ = false;
    fullWriteback();
  }
}

// Drops the loaded state so that the next access loads it again; a store that is not loaded is
// left alone.
void Tessel::clearMemoryCache(bool keepSpace) {
  ScopedThreadLock lock(&lock_);
  if (need_load_from_file_) return;
  TesselInfo("clearMemoryCache [%s]", id_.c_str());
  need_load_from_file_ = true;
  has_full_writeback_ = false;
  // Taken before the dictionaries are cleared below, or it would be 0.
  count_hint_ = dictionarySize();
  if (dic_) dic_->clear();
  if (dic_crypt_) dic_crypt_->clear();
  // CFB state advances with the bytes processed, so it has to return to its start before the
  // payload is read again from the first byte.
  resetCipherToMeta();
  output_.reset();
  if (!keepSpace) file_->clearMemoryCache();
  actual_size_ = 0;
  // Goes with the size of 0 above: the CRC-32 of no bytes is 0.
  meta_info_.crcDigest = 0;
}

void Tessel::resetCipherToMeta() {
  if (!crypter_) return;
  if (meta_info_.version >= MetaVersionRandomIV) {
    crypter_->resetIV(meta_info_.vector, sizeof(meta_info_.vector));
  } else {
    crypter_->resetIV();
  }
}

// The thread lock is released on return, but the cross-process hold remains until unlock. Holds
// are counted in StoreLock, so the scoped locks of other methods nest inside it, and while it
// lasts readUnlocked declines and reads take the locked path.
void Tessel::lock() {
  ScopedThreadLock lock(&lock_);
  process_lock_.lock();
}

void Tessel::unlock() {
  ScopedThreadLock lock(&lock_);
  process_lock_.unlock();
}

void Tessel::sync(SyncFlag flag) {
  TesselInfo("Tessel::sync, SyncFlag = %d", static_cast<int>(flag));
  ScopedThreadLock lock(&lock_);
  if (need_load_from_file_ || !isFileValid()) return;
  ScopedProcessLock exclusive(&process_lock_);
  if (!exclusive.locked()) return;
  // The payload is flushed before the meta record that describes it, and the cross-process lock
  // keeps other processes from changing either between the two calls.
  file_->msync(flag);
  meta_file_->msync(flag);
}

}  // namespace tessel
