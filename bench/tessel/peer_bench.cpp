// The peers a user would choose instead of the store, each configured as
// its fast, unsafe-on-power-loss form (as the store flushes lazily too):
// LMDB with MDB_WRITEMAP|MDB_NOSYNC and one transaction per write, SQLite
// in WAL mode with synchronous=OFF and one statement per write, LevelDB
// with its default write options.
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/tessel/bench_engine.h"

namespace tessel_bench {

namespace {

// Fits calls that report success as 0, as LMDB and most of SQLite do. sqlite3_step answers
// SQLITE_ROW or SQLITE_DONE instead, hence the separate step() below.
void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rc));
}

// Keeps one read transaction, read_, from open() to close(): it is parked by a reset and renewed
// for each lookup, so a lookup does not allocate a new one.
class LmdbEngine : public Engine {
 public:
  explicit LmdbEngine(const std::string& dir) : dir_(dir) { open(); }
  ~LmdbEngine() override { close(); }
  void putInt(const std::string& key, int value) override { put(key, &value, sizeof(value)); }
  void putString(const std::string& key, const std::string& value) override {
    put(key, value.data(), value.size());
  }
  bool getInt(const std::string& key, int* value) override {
    check(mdb_txn_renew(read_), "mdb_txn_renew");
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v;
    const int rc = mdb_get(read_, dbi_, &k, &v);
    // v points into the memory map and is valid only while the transaction is active, so the bytes
    // are copied before the reset. The value must come from putInt, since sizeof(int) bytes are
    // taken whatever its length.
    if (rc == 0) std::memcpy(value, v.mv_data, sizeof(int));
    mdb_txn_reset(read_);
    return rc == 0;
  }
  void clear() override {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin");
    // The 0 empties the database but keeps its handle; 1 would delete it and close dbi_, which
    // later calls still use.
    check(mdb_drop(txn, dbi_, 0), "mdb_drop");
    check(mdb_txn_commit(txn), "mdb_txn_commit");
  }
  void prepareLoad() override { close(); }
  void load() override {
    open();
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(txn, dbi_, &cursor), "mdb_cursor_open");
    MDB_val k, v;
    // MDB_NEXT on a new cursor starts at the first entry. Keys and values come back as pointers
    // into the map, so the walk copies no value bytes.
    size_t count = 0;
    while (mdb_cursor_get(cursor, &k, &v, MDB_NEXT) == 0) ++count;
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    if (count == 0) throw std::runtime_error("empty");
  }

 private:
  void open() {
    check(mdb_env_create(&env_), "mdb_env_create");
    // 1 << 30 is 1 GiB, the most the database can grow to. A put beyond it returns MDB_MAP_FULL,
    // which check() turns into an exception.
    check(mdb_env_set_mapsize(env_, size_t{1} << 30), "mdb_env_set_mapsize");
    check(mdb_env_open(env_, dir_.c_str(), MDB_WRITEMAP | MDB_NOSYNC, 0600), "mdb_env_open");
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin");
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "mdb_dbi_open");
    check(mdb_txn_commit(txn), "mdb_txn_commit");
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "mdb_txn_begin");
    // The reset gives up the snapshot but keeps the transaction object for renewal. Left active,
    // it would occupy this thread's reader slot, and load() could not begin its own read
    // transaction.
    mdb_txn_reset(read_);
  }
  void close() {
    // prepareLoad() may already have closed the environment; the null env_ then makes the
    // destructor's call do nothing.
    if (env_ == nullptr) return;
    mdb_txn_abort(read_);
    mdb_env_close(env_);
    env_ = nullptr;
  }
  void put(const std::string& key, const void* bytes, size_t length) {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin");
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{length, const_cast<void*>(bytes)};
    check(mdb_put(txn, dbi_, &k, &v, 0), "mdb_put");
    check(mdb_txn_commit(txn), "mdb_txn_commit");
  }

  const std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* read_ = nullptr;
};

class SqliteEngine : public Engine {
 public:
  explicit SqliteEngine(const std::string& dir) : path_(dir + "/kv.db") { open(); }
  ~SqliteEngine() override { close(); }
  void putInt(const std::string& key, int value) override {
    // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. They need to live
    // only until step() returns, because both parameters are bound anew before the next write.
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(put_, 2, value);
    step(put_);
  }
  void putString(const std::string& key, const std::string& value) override {
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    step(put_);
  }
  bool getInt(const std::string& key, int* value) override {
    sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(get_) == SQLITE_ROW;
    if (found) *value = sqlite3_column_int(get_, 0);
    // The column is read before the reset, which discards the row. The reset also ends the read
    // transaction that the SELECT opened.
    sqlite3_reset(get_);
    return found;
  }
  void clear() override { exec("DELETE FROM kv"); }
  void prepareLoad() override { close(); }
  void load() override {
    open();
    sqlite3_stmt* all = nullptr;
    check(sqlite3_prepare_v2(db_, "SELECT k, v FROM kv", -1, &all, nullptr), "prepare");
    size_t count = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
      // An integer is measured as text, so a stored 7 has 1 byte and counts; an empty value has 0
      // bytes and does not.
      count += sqlite3_column_bytes(all, 1) > 0 ? 1 : 0;
    }
    sqlite3_finalize(all);
    if (count == 0) throw std::runtime_error("empty");
  }

 private:
  void open() {
    check(sqlite3_open(path_.c_str(), &db_), "sqlite3_open");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    // The table must exist before the statements below are prepared. The primary key lets INSERT
    // OR REPLACE overwrite a repeated key instead of adding a row, and the BLOB column stores
    // integers unconverted, as getInt expects.
    exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", -1, &put_,
                             nullptr),
          "prepare");
    check(sqlite3_prepare_v2(db_, "SELECT v FROM kv WHERE k = ?", -1, &get_, nullptr), "prepare");
  }
  void close() {
    if (db_ == nullptr) return;
    // The statements go first: sqlite3_close refuses with SQLITE_BUSY while any are left
    // unfinalized.
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }
  void step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("sqlite3_step failed");
    sqlite3_reset(statement);
  }

  const std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};

// db_ owns the open database, so resetting it is what closes it, and no destructor has to be
// written. It is null between prepareLoad() and load().
class LeveldbEngine : public Engine {
 public:
  explicit LeveldbEngine(const std::string& dir) : dir_(dir) { open(); }
  void putInt(const std::string& key, int value) override {
    put(key, leveldb::Slice(reinterpret_cast<const char*>(&value), sizeof(value)));
  }
  void putString(const std::string& key, const std::string& value) override { put(key, value); }
  bool getInt(const std::string& key, int* value) override {
    std::string bytes;
    // Any status other than ok, a read error as much as a missing key, gives false and leaves
    // *value untouched.
    if (!db_->Get(leveldb::ReadOptions(), key, &bytes).ok()) return false;
    std::memcpy(value, bytes.data(), sizeof(int));
    return true;
  }
  void clear() override {
    // An open database holds a lock on its folder, so it is closed before DestroyDB removes the
    // files. open() then relies on create_if_missing to start an empty one.
    db_.reset();
    leveldb::DestroyDB(dir_, leveldb::Options());
    open();
  }
  void prepareLoad() override { db_.reset(); }
  void load() override {
    open();
    std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
    size_t count = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) ++count;
    if (count == 0) throw std::runtime_error("empty");
  }

 private:
  void open() {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    if (!leveldb::DB::Open(options, dir_, &db).ok()) throw std::runtime_error("leveldb open");
    db_.reset(db);
  }
  void put(const std::string& key, const leveldb::Slice& value) {
    if (!db_->Put(leveldb::WriteOptions(), key, value).ok()) throw std::runtime_error("Put");
  }

  const std::string dir_;
  std::unique_ptr<leveldb::DB> db_;
};

// Exists for the side effect of its initializer, which registers the three stores during static
// initialization.
const bool registered = [] {
  registerCases("LMDB", [](const std::string& dir) { return std::make_unique<LmdbEngine>(dir); });
  registerCases("SQLite",
                [](const std::string& dir) { return std::make_unique<SqliteEngine>(dir); });
  registerCases("LevelDB",
                [](const std::string& dir) { return std::make_unique<LeveldbEngine>(dir); });
  return true;
}();

}  // namespace

}  // namespace tessel_bench
