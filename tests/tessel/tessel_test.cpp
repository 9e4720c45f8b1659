/*
 * Exercises the store through its public calls and through the files it leaves on disk. The
 * fixture points the library at a fresh temporary root; a test then opens a store by id, writes to
 * it, and checks the values or the size and sequence fields of its `.crc` file. clearMemoryCache()
 * is the pivot of many tests: reads after it have to be served from the file again. Expected sizes
 * follow from the layout: four leading bytes, then for each write a key length, the key, a value
 * length and the value. The last test needs a process without initialization, so it drives a
 * helper program.
 */
#include "tessel/tessel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tessel/tessel_md5.h"
#include "tests/support/process.h"
#include "tests/support/tessel_log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ReadFile;
using ka::testing::TempDir;
using tessel::Tessel;
using tessel::TesselMetaInfo;

// A store belongs to its id and root together, so with a new root for each test the same id can be
// used again without meeting an earlier test's data. Members are destroyed in reverse order, so
// log_ goes before dir_.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tessel::initializeTessel(dir_.path(), tessel::TesselLogLevelInfo);
    log_ = std::make_unique<ka::testing::TesselLogCapture>();
  }
  // Passes no root, which selects the one given in SetUp. The pointer belongs to the library's
  // registry, so tests do not delete it, and opening the same id again yields the same object.
  Tessel* Open(const std::string& id, int mode = tessel::TesselSingleProcess,
               const std::string* key = nullptr, size_t capacity = 0) {
    return Tessel::tesselWithID(id, mode, key, nullptr, capacity);
  }
  // Takes a snapshot of the metadata from the `.crc` file and not from the store object, so it
  // shows what has reached the file. Call it again after a write; an earlier result does not
  // follow the store.
  TesselMetaInfo Meta(Tessel* store) {
    TesselMetaInfo meta;
    const std::string bytes = ReadFile(store->dataPath() + ".crc");
    EXPECT_GE(bytes.size(), TesselMetaInfo::kSize);
    meta.read(bytes.data());
    return meta;
  }
  TempDir dir_;
  std::unique_ptr<ka::testing::TesselLogCapture> log_;
};

TEST_F(StoreTest, TypedValuesRoundTripThroughMemoryAndDisk) {
  Tessel* store = Open("typed");
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->setString("hello", "s"));
  ASSERT_TRUE(store->setString("", "empty"));
  ASSERT_TRUE(store->setInt32(-1, "neg"));
  ASSERT_TRUE(store->setInt32(300, "int"));
  ASSERT_TRUE(store->setBool(true, "flag"));
  ASSERT_TRUE(store->setDouble(2.75, "d"));
  const std::string raw("\x00\x01\x02", 3);
  ASSERT_TRUE(store->setBytes(tessel::ValueBuffer(raw.data(), raw.size()), "bytes"));
  EXPECT_FALSE(store->setString("x", ""));
  EXPECT_FALSE(store->setBool(true, ""));

  // The first pass reads what the setters left in memory. clearMemoryCache() at the end of the
  // body makes the second pass parse the file, so both passes must agree on all seven keys, the
  // refused empty key not being one of them.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "in memory" : "reloaded from disk");
    std::string text = "untouched";
    EXPECT_TRUE(store->getString("s", text));
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(store->getString("empty", text));
    EXPECT_EQ(text, "");
    text = "untouched";
    EXPECT_FALSE(store->getString("missing", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(store->getInt32("neg"), -1);
    EXPECT_EQ(store->getInt32("int"), 300);
    bool found = true;
    EXPECT_EQ(store->getInt32("missing", 7, &found), 7);
    EXPECT_FALSE(found);
    EXPECT_TRUE(store->getBool("flag"));
    EXPECT_TRUE(store->getBool("s"));  // a string's first varint is its length
    EXPECT_FALSE(store->getBool("empty", true));  // ... which is 0 here
    EXPECT_EQ(store->getDouble("d"), 2.75);
    tessel::ValueBuffer bytes = store->getBytes("bytes");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.getPtr()), bytes.length()), raw);
    EXPECT_EQ(store->getBytes("missing").length(), 0u);
    EXPECT_TRUE(store->containsKey("neg"));
    EXPECT_FALSE(store->containsKey("missing"));
    EXPECT_EQ(store->count(), 7u);
    store->clearMemoryCache();
  }
  // 300 read as a string: a length past the value's end, read as absence.
  std::string text;
  EXPECT_FALSE(store->getString("int", text));
  EXPECT_TRUE(log_->Contains("InvalidProtocolBuffer", tessel::TesselLogLevelError));
}

TEST_F(StoreTest, RegistryHandsOutOneStorePerIdAndRoot) {
  Tessel* a = Open("same", tessel::TesselSingleProcess, nullptr, 0);
  // The first open decides: a later mode or capacity is ignored and the existing object comes
  // back, still in single-process mode.
  EXPECT_EQ(Open("same", tessel::TesselMultiProcess, nullptr, 1 << 20), a);
  EXPECT_FALSE(a->isMultiProcess());
  EXPECT_EQ(Open(""), nullptr);
  TempDir other;
  const std::string otherRoot = other.path();
  Tessel* b = Tessel::tesselWithID("same", tessel::TesselSingleProcess, nullptr, &otherRoot);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->dataPath(), otherRoot + "/same");
  EXPECT_TRUE(ka::testing::HaveProgram("true"));
  EXPECT_TRUE(tessel::isFileExist(otherRoot + "/specialCharacter"));
  // Naming the default root explicitly must lead to the same registry entry as leaving it out, or
  // two objects would write one file.
  const std::string ownRoot = dir_.path();
  EXPECT_EQ(Tessel::tesselWithID("same", 1, nullptr, &ownRoot), a);
}

TEST_F(StoreTest, IdsThatCannotBeFileNamesAreHashed) {
  // Besides characters unfit for file names, the list holds ids that would clash with the
  // library's own files: "x.crc" is the metadata file of a store "x", and "specialCharacter" is
  // the folder itself. The explicit length 3 keeps the NUL inside its string. The last id is too
  // long by one: 252 + 4 for ".crc" is 256, over the usual limit of 255 bytes for a name, while
  // 251 + 4 just fits.
  const std::vector<std::string> ids = {"a/b",  "c:d", "e*f", "g?h",  "i\"j", "k<l",
                                        "m>n",  "o|p", "q\\r", ".",   "..",   std::string("s\0t", 3),
                                        "x.crc", "specialCharacter", std::string(252, 'z')};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    Tessel* store = Open(id);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->dataPath(), dir_.Join("specialCharacter/" + tessel::md5Hex(id)));
    ASSERT_TRUE(store->setString("v", "k"));
    EXPECT_TRUE(tessel::isFileExist(store->dataPath() + ".crc"));
  }
  Tessel* plain = Open(std::string(251, 'z'));
  EXPECT_EQ(plain->dataPath(), dir_.Join(std::string(251, 'z')));
}

TEST_F(StoreTest, TheSpecialFolderComesBackWhenRemoved) {
  ASSERT_NE(Open("one/slash"), nullptr);
  ASSERT_EQ(ka::testing::RunProgram({"rm", "-rf", dir_.Join("specialCharacter")}).exit_code, 0);
  Tessel* store = Open("two/slash");
  ASSERT_TRUE(store->setString("v", "k"));
  EXPECT_TRUE(tessel::isFileExist(dir_.Join("specialCharacter")));
}

// The payload starts as four bytes, so the record 01 'k' 01 05 brings the size to 8. The confirmed
// size stays at 4 because it describes the last full write-back, which held no keys; the append
// after it moves only actualSize.
TEST_F(StoreTest, FirstKeyWritesBackTheEmptyPayload) {
  Tessel* store = Open("first");
  ASSERT_TRUE(store->setInt32(5, "k"));
  const TesselMetaInfo meta = Meta(store);
  EXPECT_EQ(meta.sequence, 1u);
  EXPECT_EQ(meta.version, 4u);
  EXPECT_EQ(meta.actualSize, 4u + 1 + 1 + 1 + 1);
  EXPECT_EQ(meta.lastConfirmedActualSize, 4u);
}

TEST_F(StoreTest, SingleKeyStoreAppendsAndCompactsInItsPage) {
  Tessel* store = Open("override");
  ASSERT_TRUE(store->setString("first", "k"));
  const TesselMetaInfo before = Meta(store);
  // An overwrite appends, as in any store: the payload is never rewritten
  // in place outside a full write-back.
  ASSERT_TRUE(store->setString("second", "k"));
  EXPECT_EQ(Meta(store).sequence, before.sequence);
  // The added record is 10 bytes: key length, key, value length, then the string's own length byte
  // and the six letters of "second". The unchanged sequence shows that no full write-back took
  // place.
  EXPECT_EQ(Meta(store).actualSize, before.actualSize + 1 + 1 + 1 + 6 + 1);
  // Records here take 10 to 12 bytes, 11,890 in all, nearly three pages. Staying at 4096 bytes
  // therefore takes at least two compactions, and each raises the sequence.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store->setString("value" + std::to_string(i), "k"));
  EXPECT_EQ(store->totalSize(), 4096u);
  EXPECT_GE(Meta(store).sequence, before.sequence + 2);  // compacted, not grown
  std::string value;
  store->clearMemoryCache();
  EXPECT_TRUE(store->getString("k", value));
  EXPECT_EQ(value, "value999");
  EXPECT_EQ(store->count(), 1u);
}

TEST_F(StoreTest, RepeatedSetsCompactBeforeGrowing) {
  Tessel* store = Open("compact");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->setInt32(i, "other" + std::to_string(i)));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store->setString("value" + std::to_string(i), "hot"));
  // 21 live keys fit easily in one page: compaction, not growth.
  EXPECT_EQ(store->totalSize(), 4096u);
  EXPECT_GT(Meta(store).sequence, 2u);
  store->clearMemoryCache();
  std::string hot;
  EXPECT_TRUE(store->getString("hot", hot));
  EXPECT_EQ(hot, "value999");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(store->getInt32("other" + std::to_string(i), -1), i);
}

TEST_F(StoreTest, GrowthDoublesAndKeepsEveryKey) {
  Tessel* store = Open("grow");
  const std::string value(64, 'x');
  // A record is at least 71 bytes: 1 + 4 for "key0", 1 + 1 for the two lengths, and 64. The total
  // passes 350,000 bytes, so the smallest doubled size that can hold it is 524,288.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(store->setString(value, "key" + std::to_string(i)));
  const size_t size = store->totalSize();
  EXPECT_EQ(size & (size - 1), 0u) << size << " is not 4096 doubled";
  EXPECT_GT(size, 5000u * 70);
  EXPECT_TRUE(log_->Contains("extending [grow] file size from"));
  store->clearMemoryCache();
  EXPECT_EQ(store->count(), 5000u);
  std::string got;
  EXPECT_TRUE(store->getString("key4999", got));
  EXPECT_EQ(got, value);
}

TEST_F(StoreTest, RemovalsAppendOrWriteBack) {
  Tessel* store = Open("remove");
  for (const char* key : {"a", "b", "c", "d"}) ASSERT_TRUE(store->setString("v", key));
  const TesselMetaInfo before = Meta(store);
  store->removeValueForKey("a");
  EXPECT_EQ(Meta(store).actualSize, before.actualSize + 3);  // 01 'a' 00
  EXPECT_EQ(Meta(store).sequence, before.sequence);
  // Removing several keys at once rewrites the payload in one step, raising the sequence by one,
  // where a single removal only appends an empty value. A key that is not in the store does no
  // harm to the batch.
  store->removeValuesForKeys({"b", "c", "never"});
  const TesselMetaInfo after = Meta(store);
  EXPECT_EQ(after.sequence, before.sequence + 1);
  EXPECT_EQ(after.actualSize, 4u + 5);  // only d remains: 01 'd' 02 01 'v'
  store->removeValueForKey("");
  store->removeValuesForKeys({});
  store->clearMemoryCache();
  EXPECT_EQ(store->allKeys(), std::vector<std::string>{"d"});
}

TEST_F(StoreTest, TrimShrinksTowardsTheUsedSize) {
  Tessel* store = Open("trim");
  const std::string value(100, 'y');
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) {
    keys.push_back("key" + std::to_string(i));
    ASSERT_TRUE(store->setString(value, keys.back()));
  }
  const size_t grown = store->totalSize();
  ASSERT_GE(grown, 65536u);
  // The first 460 keys are removed. The 40 left have six-character names and take 1 + 6 + 1 + 1 +
  // 100 = 109 bytes each, so 4,364 with the leading four. That is too much for 4096, and trim
  // stops at 8192.
  keys.resize(460);
  store->removeValuesForKeys(keys);  // 40 keys stay: about 4.4 KB
  const size_t used = store->actualSize();
  store->trim();
  const size_t trimmed = store->totalSize();
  EXPECT_LT(trimmed, grown);
  EXPECT_GE(trimmed, used + 4);
  EXPECT_LE(trimmed, 2 * used + 8);
  EXPECT_EQ(trimmed, 8192u);
  store->clearMemoryCache();
  EXPECT_EQ(store->count(), 40u);
  store->trim();
  EXPECT_TRUE(log_->Contains("there's no need to trim trim"));
}

TEST_F(StoreTest, ClearAllEmptiesAndMakesANewIv) {
  Tessel* store = Open("clear", tessel::TesselSingleProcess, nullptr, 8192);
  EXPECT_EQ(store->totalSize(), 8192u);
  // These records need more than 16,000 bytes, so the file has to grow past its initial 8192. The
  // size check after clearAll() thus shows a return to the capacity given at opening, not a file
  // that never changed.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store->setInt32(i, "k" + std::to_string(i)));
  const TesselMetaInfo before = Meta(store);
  store->clearAll();
  const TesselMetaInfo after = Meta(store);
  EXPECT_EQ(store->count(), 0u);
  EXPECT_EQ(store->totalSize(), 8192u);
  EXPECT_EQ(after.actualSize, 0u);
  EXPECT_GT(after.sequence, before.sequence);
  EXPECT_NE(std::memcmp(after.vector, before.vector, 16), 0);
  log_->Clear();
  store->clearAll();
  EXPECT_TRUE(log_->Contains("nothing to clear for [clear]"));
  ASSERT_TRUE(store->setInt32(1, "again"));
  store->clearMemoryCache();
  EXPECT_EQ(store->getInt32("again"), 1);
}

// The limit on a key lies between the two lengths tried. A refused write must leave the payload
// size alone, while the accepted key is far larger than a page and makes the file grow for a
// single record.
TEST_F(StoreTest, OversizedKeysAreRefused) {
  Tessel* store = Open("oversized");
  ASSERT_TRUE(store->setString("v", "small"));
  const size_t before = store->actualSize();
  EXPECT_FALSE(store->setString("v", std::string(70000, 'k')));
  EXPECT_EQ(store->actualSize(), before);
  EXPECT_TRUE(log_->Contains("refusing a record", tessel::TesselLogLevelError));
  EXPECT_TRUE(store->setString("v", std::string(60000, 'k')));
  store->clearMemoryCache();
  EXPECT_TRUE(store->containsKey(std::string(60000, 'k')));
}

TEST_F(StoreTest, LockNestsInSingleProcessMode) {
  Tessel* store = Open("locked");
  // The write happens while this thread already holds the lock twice, so a lock that did not nest
  // would hang here instead of failing a check.
  store->lock();
  store->lock();
  ASSERT_TRUE(store->setInt32(1, "k"));
  store->unlock();
  store->unlock();
  store->sync(tessel::MSYNC_SYNC);
  EXPECT_EQ(store->getInt32("k"), 1);
}

TEST_F(StoreTest, EncryptedStoreRoundTripsAndHidesItsValues) {
  const std::string key = "secret-key-16byt";
  Tessel* store = Open("crypt", tessel::TesselSingleProcess, &key);
  // The lengths 255 and 256 put a value on each side of a one-byte size boundary. The 300 rewrites
  // of "hot" then add over 75,000 bytes, which forces full write-backs between the appends.
  const std::string small(255, 's');
  const std::string large(256, 'L');
  ASSERT_TRUE(store->setString("plain-text-marker", "a"));
  ASSERT_TRUE(store->setString(small, "small"));
  ASSERT_TRUE(store->setString(large, "large"));
  ASSERT_TRUE(store->setInt32(-5, "n"));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(store->setString(large + std::to_string(i), "hot"));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::string got;
    EXPECT_TRUE(store->getString("a", got));
    EXPECT_EQ(got, "plain-text-marker");
    EXPECT_TRUE(store->getString("small", got));
    EXPECT_EQ(got, small);
    EXPECT_TRUE(store->getString("large", got));
    EXPECT_EQ(got, large);
    EXPECT_TRUE(store->getString("hot", got));
    EXPECT_EQ(got, large + "299");
    EXPECT_EQ(store->getInt32("n"), -5);
    store->clearMemoryCache();
  }
  const std::string file = ReadFile(store->dataPath());
  EXPECT_EQ(file.find("plain-text-marker"), std::string::npos);
  EXPECT_EQ(file.find(std::string(32, 'L')), std::string::npos);
  EXPECT_GE(Meta(store).version, 2u);
  // Appends after a reload continue the stream.
  ASSERT_TRUE(store->setString("after reload", "b"));
  store->clearMemoryCache();
  std::string got;
  EXPECT_TRUE(store->getString("b", got));
  EXPECT_EQ(got, "after reload");
  EXPECT_TRUE(store->getString("large", got));
  EXPECT_EQ(got, large);
}

TEST_F(StoreTest, SingleKeyOverrideRestartsTheEncryptedStream) {
  const std::string key = "another-key";
  Tessel* store = Open("crypt-one", tessel::TesselSingleProcess, &key);
  // The values are 300 letters each, from 'a' to 'e'. After the reload the last one has to win.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->setString(std::string(300, 'a' + i), "only"));
  store->clearMemoryCache();
  std::string got;
  EXPECT_TRUE(store->getString("only", got));
  EXPECT_EQ(got, std::string(300, 'e'));
}

// Uses plain TEST because the fixture's SetUp would initialize the library, and does its work in
// the helper because earlier tests have already done so in this process. The pattern must match
// the whole output: one error line, then "null".
TEST(StoreRegistryTest, NoStoreBeforeInitialization) {
  // A fresh process that never initialised the store.
  const auto result = ka::testing::RunProgram({ka::testing::HelperPath("tessel_peer")},
                                              "uninitialized some-id\nexit\n");
  EXPECT_THAT(result.output,
              ::testing::MatchesRegex("\\[E\\] <tessel\\.cpp:[0-9]+::tesselWithID> Tessel is not "
                                      "initialized: call initializeTessel before opening "
                                      "\\[some-id\\]\nnull\n"));
}

}  // namespace
