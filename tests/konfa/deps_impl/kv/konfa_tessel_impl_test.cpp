/*
 * Checks the key-value adapter over tessel stores, the factory that hands it out, and the path by
 * which the store's own log lines reach the configuration log. The fixture gives the process-wide
 * factory a fresh temporary root before a store is opened. Tests then write through one adapter
 * and read back through it, through a second adapter or through the raw store of the same name,
 * which share their data. Config entries are kept as JSON text, so the object tests compare them
 * by their encoded form.
 */
#include "konfa/deps_impl/kv/konfa_tessel_impl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "konfa/core/internal/data/stored_config_codec.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/kv/konfa_tessel_factory_impl.h"
#include "tessel/tessel.h"
#include "tests/support/capture_log.h"
#include "tests/support/json_text.h"
#include "tests/support/pull_response.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

// Every test gets its own root and its own store names: store objects are
// process-wide and outlive the test.
class KNTesselImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log has to be in place first, because initializeKVStorage writes lines that the factory
    // test looks for.
    SetLogDelegate(log_);
    KNTesselFactoryImpl::sharedInstance()->initializeKVStorage(root_.path());
  }
  void TearDown() override { SetLogDelegate({}); }

  // Uses the running test's name, so it may be called only while a test runs; outside one,
  // current_test_info() is null.
  std::string StoreName(const std::string& suffix = "") const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
  }
  std::shared_ptr<VANTKVStorageProtocol> Open(const std::string& suffix = "") {
    auto store = KNTesselFactoryImpl::sharedInstance()->createKVStorageWithName(StoreName(suffix));
    EXPECT_NE(store, nullptr);
    return store;
  }
  // Reaches the store beneath the adapter by the same name, for values the adapter refuses to
  // write and for measuring the store's size. The test does not own the pointer.
  tessel::Tessel* Raw(const std::string& suffix = "") {
    return tessel::Tessel::tesselWithID(StoreName(suffix), tessel::TesselMultiProcess);
  }

  // The delegate does not keep its log alive, so the fixture must own the capture for the whole
  // test.
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  ka::testing::TempDir root_;
};

TEST_F(KNTesselImplTest, FactoryIsOneProcessWideInstance) {
  EXPECT_EQ(KNTesselFactoryImpl::sharedInstance(), KNTesselFactoryImpl::sharedInstance());
  // An empty name gives a null pointer, so a caller has to check the result before using it.
  EXPECT_EQ(KNTesselFactoryImpl::sharedInstance()->createKVStorageWithName(""), nullptr);
  EXPECT_TRUE(log_->Contains("initializeKVStorage"));
  EXPECT_TRUE(log_->Contains("path=" + root_.path()));
}

TEST_F(KNTesselImplTest, TwoAdaptersOfOneNameShareTheStore) {
  auto first = Open();
  auto second = Open();
  // These are two separate adapter objects, so the value read through the second can have come
  // only from the shared store.
  ASSERT_NE(first, second);
  ASSERT_TRUE(first->setString("k", "v"));
  EXPECT_EQ(second->stringForKey("k"), "v");
  // The data file carries the store's name and lies directly in the root.
  EXPECT_TRUE(std::filesystem::exists(root_.Join(StoreName())));
}

TEST_F(KNTesselImplTest, AbsentKeysAnswerEmptyDefaults) {
  auto store = Open();
  // The reads below give an absent key the same answer as a stored empty string, false or 0;
  // containsKey is the way to tell them apart.
  EXPECT_FALSE(store->containsKey("none"));
  EXPECT_EQ(store->stringForKey("none"), "");
  EXPECT_FALSE(store->boolForKey("none"));
  EXPECT_EQ(store->doubleForKey("none"), 0.0);
  EXPECT_TRUE(store->dataForKey("none").empty());
  EXPECT_TRUE(store->allKeys().empty());
  const Config entry = store->objectForKey("none");
  EXPECT_EQ(entry.key.value, "");
  EXPECT_EQ(entry.op.value, 0);
}

TEST_F(KNTesselImplTest, StringsBoolsAndRemovals) {
  auto store = Open();
  // Bytes outside ASCII, quotes and a line feed must come back unchanged, without escaping.
  const std::string text = "caf\xc3\xa9 \"quoted\"\n";
  ASSERT_TRUE(store->setString("s", text));  // key first
  ASSERT_TRUE(store->setBool(true, "b"));    // value first
  // An empty string is a stored value like any other: the key exists afterwards.
  ASSERT_TRUE(store->setString("t", ""));
  ASSERT_TRUE(store->setString("u", "x"));
  EXPECT_EQ(store->stringForKey("s"), text);
  EXPECT_TRUE(store->boolForKey("b"));
  EXPECT_TRUE(store->containsKey("t"));
  const auto keys = store->allKeys();
  // Compared as a set, so the test does not depend on the order in which the store lists its keys.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            (std::set<std::string>{"s", "b", "t", "u"}));

  store->removeValueForKey("s");
  EXPECT_FALSE(store->containsKey("s"));
  store->removeValuesForKeys({"b", "t"});
  EXPECT_EQ(store->allKeys(), std::vector<std::string>{"u"});
  store->clearAll();
  EXPECT_TRUE(store->allKeys().empty());
}

// The client never writes byte arrays or doubles; the adapter refuses them
// and leaves the key absent, and still reads what the store holds.
TEST_F(KNTesselImplTest, BytesAndDoublesAreReadOnly) {
  auto store = Open();
  EXPECT_FALSE(store->setData({1, 2, 3}, "bytes"));
  EXPECT_FALSE(store->setDouble(2.5, "double"));
  EXPECT_FALSE(store->containsKey("bytes"));
  EXPECT_FALSE(store->containsKey("double"));

  tessel::Tessel* raw = Raw();
  // The leading zero would cut the data short if it were handled as a C string, and 0xff is not
  // valid UTF-8.
  const uint8_t bytes[] = {0, 1, 0xff, 7};
  ASSERT_TRUE(raw->setBytes(tessel::ValueBuffer(bytes, sizeof(bytes)), "bytes"));
  ASSERT_TRUE(raw->setDouble(-2.5, "double"));
  EXPECT_EQ(store->dataForKey("bytes"), (std::vector<uint8_t>{0, 1, 0xff, 7}));
  EXPECT_EQ(store->doubleForKey("double"), -2.5);
}

TEST_F(KNTesselImplTest, ObjectsAreKeptAsStoredJsonText) {
  auto store = Open();
  auto entry = std::make_shared<Config>(
      testing::FullConfig("item.key", testing::ValueObjectJson("caf\xc3\xa9", 2, 1)));
  ASSERT_TRUE(store->setObject(entry, "item.key"));

  // Reading the object's key as a string shows its stored form. It has to be exactly the codec's
  // text, because an unchanged entry is recognised by that text.
  const std::string text = store->stringForKey("item.key");
  EXPECT_EQ(text, EncodeStoredConfig(*entry));
  const Json::Value parsed = ka::testing::ParseJsonText(text);
  EXPECT_EQ(parsed["key"].asString(), "item.key");
  EXPECT_EQ(parsed["op"].asInt(), 1);
  EXPECT_EQ(parsed["value"].asString(), entry->value.value);
  EXPECT_EQ(parsed["report"]["hitSubTaskID"].asString(), entry->report.value.hitSubTaskID.value);
  EXPECT_EQ(parsed["bizContent"]["zel"]["expData"].asString(),
            entry->bizContent.value.zel.value.expData.value);

  // Encoding the entry again and comparing the texts covers the encoded fields in one check.
  const Config back = store->objectForKey("item.key");
  EXPECT_EQ(EncodeStoredConfig(back), text);

  // A null entry is refused and leaves no trace of its key.
  EXPECT_FALSE(store->setObject(nullptr, "none"));
  EXPECT_FALSE(store->containsKey("none"));
}

// Storing the text the store holds already appends no record; any other
// text is written as before.
TEST_F(KNTesselImplTest, AnObjectAlreadyStoredIsNotAppendedAgain) {
  auto store = Open();
  tessel::Tessel* raw = Raw();
  const Config entry = testing::FullConfig("item.key", testing::ValueObjectJson("v1"));
  Config other_report = entry;
  // The difference sits deep in the report while key and value stay the same, so a comparison of
  // those two alone would miss it.
  other_report.report.value.hitSubTaskID.value = "8";
  const struct {
    const char* name;
    std::function<void()> before;  // what the store holds first
    Config entry;
    bool appends;
  } cases[] = {
      {"absent", [] {}, entry, true},
      {"the same entry", [&] { store->setObject(std::make_shared<Config>(entry), "item.key"); },
       entry, false},
      {"another report", [&] { store->setObject(std::make_shared<Config>(entry), "item.key"); },
       other_report, true},
      {"a plain string", [&] { store->setString("item.key", "plain"); }, entry, true},
      {"the text without its line feed",
       [&] {
         std::string text = EncodeStoredConfig(entry);
         // One character short of the encoded form: text that is nearly the same must still be
         // replaced.
         text.pop_back();
         store->setString("item.key", text);
       },
       entry, true},
      {"a bool", [&] { store->setBool(true, "item.key"); }, entry, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one key, so what the previous case stored has to go first.
    store->removeValueForKey("item.key");
    c.before();
    // Measured after the removal and the preparation, so that any growth seen below comes from
    // setObject alone.
    const size_t size = raw->actualSize();
    EXPECT_TRUE(store->setObject(std::make_shared<Config>(c.entry), "item.key"));
    // The store appends records, so a larger actual size means that one was written. setObject
    // returns true either way: a skipped write counts as success.
    EXPECT_EQ(raw->actualSize() > size, c.appends);
    EXPECT_EQ(store->stringForKey("item.key"), EncodeStoredConfig(c.entry));
  }
}

TEST_F(KNTesselImplTest, UnreadableObjectTextGivesAnEmptyEntry) {
  auto store = Open();
  // Text that is not JSON, JSON that is not an object, and an object whose key has the wrong type.
  for (const char* text : {"not json", "[1,2]", "{\"key\":5}"}) {
    ASSERT_TRUE(store->setString("bad", text));
    const Config entry = store->objectForKey("bad");
    EXPECT_EQ(entry.key.value, "") << text;
    EXPECT_EQ(entry.value.value, "") << text;
  }
}

TEST_F(KNTesselImplTest, MemoryCacheTrimLockAndSyncKeepTheData) {
  auto store = Open();
  ASSERT_TRUE(store->setString("kept", "value"));
  store->lock();
  // A write between lock and unlock goes through, so the lock does not shut out its own holder.
  ASSERT_TRUE(store->setString("locked", "written"));
  store->unlock();
  store->clearMemoryCache();
  store->trim();
  store->sync();
  EXPECT_EQ(store->stringForKey("kept"), "value");
  EXPECT_EQ(store->stringForKey("locked"), "written");
  // A fresh adapter of another name never sees them.
  EXPECT_FALSE(Open("-other")->containsKey("kept"));
}

// The store's lines reach the configuration log one level up, their text
// as data: a store name holding conversions is written as it stands.
TEST_F(KNTesselImplTest, StoreLinesReachTheLogVerbatim) {
  const std::string name = StoreName("%s%n");
  std::filesystem::create_directories(root_.Join(name));  // the data file cannot open
  auto store = KNTesselFactoryImpl::sharedInstance()->createKVStorageWithName(name);
  // Creating the store succeeds although its file cannot be opened; the failure reaches the caller
  // at the first write.
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->setString("k", "v"));

  bool found = false;
  // Other lines may be logged as well, so the test searches for the one with the full path,
  // conversions included.
  for (const auto& raw : log_->RawLines()) {
    if (raw.message.find("fail to open:[" + root_.Join(name) + "]") != std::string::npos) {
      found = true;
      EXPECT_EQ(raw.level, kLogError);
      // The file named is the store's own source file, so the log points to where the error arose
      // and not to the forwarding function.
      EXPECT_EQ(raw.file, "memory_file_posix.cpp");
    }
  }
  EXPECT_TRUE(found) << log_->Text();
}

TEST_F(KNTesselImplTest, StoreLevelsMoveOneUp) {
  const struct {
    int store_level;
    int log_level;
  } cases[] = {{tessel::TesselLogLevelDebug, kLogDebug},
               {tessel::TesselLogLevelInfo, kLogInfo},
               {tessel::TesselLogLevelWarning, kLogWarn},
               {tessel::TesselLogLevelError, kLogError}};
  for (const auto& c : cases) {
    // Clearing between cases lets the check below insist on exactly one line per forwarded call.
    log_->Clear();
    // Called directly, so the level mapping is tested without making a store fail. The text holds
    // a stray % and a %d, which must arrive as they are.
    ForwardTesselLog(c.store_level, "tessel.cpp", 12, "getString", "100% %d");
    const auto lines = log_->RawLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.log_level);
    EXPECT_EQ(lines[0].file, "tessel.cpp");
    EXPECT_EQ(lines[0].line, 12);
    EXPECT_EQ(lines[0].function, "getString");
    EXPECT_EQ(lines[0].message, "[Konfa]->100% %d");
  }
}

}  // namespace
}  // namespace konfa
