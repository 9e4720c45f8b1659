// The store's files as an independent reader sees them (python3 struct
// and zlib), stores written by an independent writer, and loading of
// damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <string>

#include "platform/file.h"
#include "tessel/tessel.h"
#include "tests/support/bitwise_crc32.h"
#include "tests/support/process.h"
#include "tests/support/tessel_log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ReadFile;
using ka::testing::RunPython;
using ka::testing::TempDir;
using tessel::Tessel;
using tessel::TesselMetaInfo;

// A 32-bit field as the files hold it (the host's little-endian order).
std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// Reads a store's data and meta files, checks every field that can be
// checked on its own, replays the records and prints them.
const char* kReader = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
meta = open(sys.argv[1] + '.crc', 'rb').read()
assert len(data) % 4096 == 0 and len(data) > 0, 'data size %d' % len(data)
assert len(meta) % 4096 == 0
(size,) = struct.unpack_from('<I', data, 0)
crc, version, seq = struct.unpack_from('<III', meta, 0)
meta_size, last_size, last_crc = struct.unpack_from('<III', meta, 28)
(flags,) = struct.unpack_from('<Q', meta, 104)
payload = data[4:4 + size]
assert zlib.crc32(payload) == crc, 'crc'
assert meta_size == size, 'meta size'
assert zlib.crc32(data[4:4 + last_size]) == last_crc, 'last confirmed'
assert meta[40:104] == bytes(64), 'reserved'
def varint(buf, pos):
    result = shift = 0
    while True:
        b = buf[pos]; pos += 1
        result |= (b & 0x7f) << shift; shift += 7
        if not b & 0x80: return result, pos
holder, pos = varint(payload, 0)
assert holder == 0x00FFFFFF and pos == 4
items = {}
while pos < len(payload):
    n, pos = varint(payload, pos); key = payload[pos:pos + n].decode(); pos += n
    n, pos = varint(payload, pos); value = payload[pos:pos + n]; pos += n
    if value: items[key] = value.hex()
    else: items.pop(key, None)
print('version=%d seq=%d flags=%d size=%d' % (version, seq, flags, size))
for key in sorted(items): print(key, items[key])
)";

// Writes a store whose meta record has the given version and flags, with
// string values ending in a due date: ("old" past, "never" 0, "later"
// an hour ahead).
const char* kExpiringWriter = R"(
import struct, sys, time, zlib
path, version, flags = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def varint(n):
    out = b''
    while n >= 0x80: out += bytes([n & 0x7f | 0x80]); n >>= 7
    return out + bytes([n])
def record(key, text, due):
    value = varint(len(text)) + text.encode() + struct.pack('<I', due)
    return varint(len(key)) + key.encode() + varint(len(value)) + value
payload = varint(0x00FFFFFF) + record('old', 'a', 1000) + record('never', 'b', 0) + \
          record('later', 'c', int(time.time()) + 3600)
crc = zlib.crc32(payload)
data = struct.pack('<I', len(payload)) + payload
open(path, 'wb').write(data + bytes(4096 - len(data)))
meta = struct.pack('<III', crc, version, 1) + bytes(16) + struct.pack('<III', len(payload), len(payload), crc)
meta += bytes(64) + struct.pack('<Q', flags)
open(path + '.crc', 'wb').write(meta + bytes(4096 - len(meta)))
)";

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tessel::initializeTessel(dir_.path(), tessel::TesselLogLevelInfo);
    log_ = std::make_unique<ka::testing::TesselLogCapture>();
  }
  void TearDown() override { Tessel::setErrorHandler(nullptr); }
  std::string Read(Tessel* store) {
    const auto result = RunPython(kReader, {store->dataPath()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
  }
  TesselMetaInfo Meta(Tessel* store) {
    TesselMetaInfo meta;
    meta.read(ReadFile(store->dataPath() + ".crc").data());
    return meta;
  }
  // Overwrites bytes of a file in place (the store may have it mapped).
  void Patch(const std::string& path, uint64_t offset, const std::string& bytes) {
    platform::File file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.WriteAt(offset, bytes.data(), bytes.size()));
  }
  TempDir dir_;
  std::unique_ptr<ka::testing::TesselLogCapture> log_;
};

TEST_F(FormatTest, FilesReadBackWithAnIndependentReader) {
  Tessel* store = Tessel::tesselWithID("format", tessel::TesselMultiProcess);
  ASSERT_TRUE(store->setString("hello", "s"));
  ASSERT_TRUE(store->setInt32(-1, "neg"));
  ASSERT_TRUE(store->setInt32(300, "int"));
  ASSERT_TRUE(store->setBool(true, "flag"));
  ASSERT_TRUE(store->setDouble(1.0, "d"));
  ASSERT_TRUE(store->setString("gone", "removed"));
  store->removeValueForKey("removed");
  ASSERT_TRUE(store->setString("world", "s"));
  EXPECT_EQ(Read(store),
            "version=4 seq=1 flags=0 size=85\n"
            "d 000000000000f03f\n"
            "flag 01\n"
            "int ac02\n"
            "neg ffffffffffffffffff01\n"
            "s 05776f726c64\n");
  // A full write-back keeps the same contents, one record per key.
  store->removeValuesForKeys({"flag", "int"});
  EXPECT_EQ(Read(store),
            "version=4 seq=2 flags=0 size=39\n"
            "d 000000000000f03f\n"
            "neg ffffffffffffffffff01\n"
            "s 05776f726c64\n");
  store->clearMemoryCache();
  std::string s;
  EXPECT_TRUE(store->getString("s", s));
  EXPECT_EQ(s, "world");
  EXPECT_EQ(store->getInt32("neg"), -1);
  EXPECT_EQ(store->count(), 3u);
}

TEST_F(FormatTest, ExpiredValuesReadAsAbsentAndAreRemoved) {
  const std::string path = dir_.Join("expiring");
  ASSERT_EQ(RunPython(kExpiringWriter, {path, "4", "1"}).exit_code, 0);
  Tessel* store = Tessel::tesselWithID("expiring", tessel::TesselMultiProcess);
  std::string value;
  EXPECT_FALSE(store->getString("old", value));
  EXPECT_TRUE(log_->Contains("deleting expired key [old] in tessel [expiring], due date 1000"));
  EXPECT_TRUE(store->getString("never", value));
  EXPECT_EQ(value, "b");
  EXPECT_TRUE(store->getString("later", value));
  EXPECT_EQ(value, "c");
  // New values carry a due date too (0: the default duration, never).
  ASSERT_TRUE(store->setInt32(7, "n"));
  ASSERT_TRUE(store->setInt32(8, "soon", 3600));
  EXPECT_FALSE(store->setString("", "empty"));
  store->clearMemoryCache();
  EXPECT_EQ(store->getInt32("n"), 7);
  EXPECT_EQ(store->getInt32("soon"), 8);
  EXPECT_EQ(store->count(), 4u);
  EXPECT_EQ(Meta(store).flags, 1u);
}

TEST_F(FormatTest, AllKeysCanFilterExpiredOnes) {
  ASSERT_EQ(RunPython(kExpiringWriter, {dir_.Join("filtered"), "4", "1"}).exit_code, 0);
  Tessel* store = Tessel::tesselWithID("filtered", tessel::TesselSingleProcess);
  EXPECT_EQ(store->allKeys(false).size(), 3u);
  EXPECT_EQ(store->allKeys(true).size(), 2u);
  EXPECT_FALSE(store->containsKey("old"));
  EXPECT_TRUE(store->containsKey("later"));
}

TEST_F(FormatTest, OldOrDamagedMetaVersions) {
  struct Case {
    const char* version;
    uint32_t expectedVersion;
    bool expiry;
  };
  for (const Case& c : {Case{"2", 4, false}, Case{"7", 4, false}, Case{"5", 5, true}}) {
    SCOPED_TRACE(c.version);
    const std::string id = std::string("meta") + c.version;
    ASSERT_EQ(RunPython(kExpiringWriter, {dir_.Join(id), c.version, "1"}).exit_code, 0);
    Tessel* store = Tessel::tesselWithID(id, tessel::TesselSingleProcess);
    // Without expiry the past due date means nothing.
    EXPECT_EQ(store->containsKey("old"), !c.expiry);
    ASSERT_TRUE(store->setInt32(1, "touch"));
    EXPECT_EQ(Meta(store).version, c.expectedVersion);
    EXPECT_EQ(Meta(store).flags, c.expiry ? 1u : 0u);
  }
  EXPECT_TRUE(log_->Contains("in specious state, version 7"));
}

enum class Damage { kMetaCrc, kPayloadByte, kSizePastFile, kOlderMeta };
struct RecoveryCase {
  const char* name;
  Damage damage;
  tessel::TesselRecoverStrategic strategy;
  const char* outcome;  // "prefix": the last confirmed keys; "empty"; "some"
};

tessel::TesselRecoverStrategic g_strategy = tessel::OnErrorDiscard;
int g_handler_calls = 0;
tessel::TesselRecoverStrategic strategyHandler(const std::string&, tessel::TesselErrorType) {
  ++g_handler_calls;
  return g_strategy;
}

class RecoveryTest : public FormatTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, DamagedFilesLoadAsTheStrategySays) {
  const RecoveryCase& c = GetParam();
  g_strategy = c.strategy;
  g_handler_calls = 0;
  Tessel::setErrorHandler(strategyHandler);
  Tessel* store = Tessel::tesselWithID(c.name, tessel::TesselMultiProcess);
  const std::string value(40, 'v');
  // 60 keys: the file grows once (a write-back that confirms the state
  // of the moment), then 60 more keys are appended.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(store->setString(value, "k" + std::to_string(i)));
  const std::string olderMeta = ReadFile(store->dataPath() + ".crc");
  store->removeValuesForKeys({"k0", "k1"});
  for (int i = 120; i < 130; ++i) ASSERT_TRUE(store->setString(value, "k" + std::to_string(i)));
  const TesselMetaInfo before = Meta(store);
  const size_t fileSize = store->totalSize();
  store->clearMemoryCache();

  const std::string data = store->dataPath();
  // Without redo images (tested on their own) only the meta record's own
  // checks decide.
  ASSERT_EQ(::truncate((data + ".crc").c_str(), 4096), 0);
  switch (c.damage) {
    case Damage::kMetaCrc:
      Patch(data + ".crc", 0, U32(before.crcDigest ^ 1));
      break;
    case Damage::kPayloadByte:
      Patch(data, 4 + 5, "\x7f");  // inside the first record
      break;
    case Damage::kSizePastFile:
      Patch(data, 0, U32(static_cast<uint32_t>(fileSize)));
      Patch(data + ".crc", 28, U32(static_cast<uint32_t>(fileSize)) + U32(static_cast<uint32_t>(fileSize)));
      break;
    case Damage::kOlderMeta:
      Patch(data + ".crc", 0, olderMeta.substr(0, TesselMetaInfo::kSize));
      break;
  }
  const uint32_t damagedSequence = Meta(store).sequence;
  const size_t count = store->count();  // loads
  const TesselMetaInfo after = Meta(store);
  const std::string outcome(c.outcome);
  if (outcome == "prefix") {
    EXPECT_EQ(g_handler_calls, 0);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 128u);
    EXPECT_EQ(after.sequence, before.sequence);
    EXPECT_EQ(after.actualSize, before.lastConfirmedActualSize);
  } else if (outcome == "empty") {
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(after.actualSize, 0u);
    EXPECT_GT(after.sequence, damagedSequence);
  } else {
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_GT(count, 0u);
    EXPECT_GT(after.sequence, damagedSequence);  // rewritten
  }
  // Whatever is left reads back correctly, and the store keeps working.
  for (const std::string& key : store->allKeys()) {
    std::string got;
    if (store->getString(key, got)) {
      EXPECT_EQ(got, value) << key;
    }
  }
  ASSERT_TRUE(store->setString("after", "new"));
  store->clearMemoryCache();
  std::string got;
  EXPECT_TRUE(store->getString("new", got));
  EXPECT_EQ(Read(store).substr(0, 8), "version=");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"crc_confirmed", Damage::kMetaCrc, tessel::OnErrorDiscard, "prefix"},
        RecoveryCase{"payload_discard", Damage::kPayloadByte, tessel::OnErrorDiscard, "empty"},
        RecoveryCase{"payload_recover", Damage::kPayloadByte, tessel::OnErrorRecover, "some"},
        RecoveryCase{"size_discard", Damage::kSizePastFile, tessel::OnErrorDiscard, "empty"},
        RecoveryCase{"size_recover", Damage::kSizePastFile, tessel::OnErrorRecover, "some"},
        RecoveryCase{"older_discard", Damage::kOlderMeta, tessel::OnErrorDiscard, "empty"},
        RecoveryCase{"older_recover", Damage::kOlderMeta, tessel::OnErrorRecover, "some"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatTest, TruncatedDataFileFallsBackToTheConfirmedPrefix) {
  Tessel* store = Tessel::tesselWithID("truncated", tessel::TesselMultiProcess);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(store->setString(std::string(40, 'v'), "k" + std::to_string(i)));
  const TesselMetaInfo before = Meta(store);
  ASSERT_GT(store->totalSize(), 4096u);
  store->clearMemoryCache();
  ASSERT_EQ(::truncate(store->dataPath().c_str(), 4096), 0);
  const size_t count = store->count();
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 120u);
  EXPECT_EQ(Meta(store).actualSize, before.lastConfirmedActualSize);
  EXPECT_TRUE(log_->Contains("size in total, file size is 4096"));
}

// The redo area of the meta file as the test writes it, from the layout
// alone: a 64-byte header per slot at 4096 + 512 * slot, images after.
struct RedoHeader {
  uint32_t generation = 1;
  uint32_t baseSequence = 0, baseSize = 0, baseCrc = 0;
  uint32_t targetSequence = 0, targetSize = 0, targetCrc = 0;
  uint64_t imageOffset = 8192;
};

std::string EncodeRedoHeader(const RedoHeader& h) {
  std::string body = U32(h.generation) + U32(0) + U32(h.baseSequence) + U32(h.baseSize) +
                     U32(h.baseCrc) + U32(h.targetSequence) + U32(h.targetSize) +
                     U32(h.targetCrc) + std::string(16, '\0') +
                     std::string(reinterpret_cast<const char*>(&h.imageOffset), 8);
  return U32(0x4F444552) + U32(ka::testing::BitwiseCrc32(body)) + body;
}

// A payload of string values, encoded by hand: the item-size holder, then
// per key its length, the key, the value's length and the value (a
// length-prefixed string).
std::string EncodePayload(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out = "\xFF\xFF\xFF\x07";
  for (const auto& [key, text] : items) {
    const std::string value = std::string(1, static_cast<char>(text.size())) + text;
    out += std::string(1, static_cast<char>(key.size())) + key;
    out += std::string(1, static_cast<char>(value.size())) + value;
  }
  return out;
}

struct RedoCase {
  const char* name;
  const char* meta;   // base, announced, target, appended (a power loss)
  const char* image;  // intact, torn, other_base, newer_torn
  bool redone;
};

class RedoImageTest : public FormatTest, public ::testing::WithParamInterface<RedoCase> {};

// A rewrite torn half way: the payload's first half already holds the new
// image, the meta record names the state before, the announced sequence,
// or the state after; the image sits in the meta file.
TEST_P(RedoImageTest, TornRewriteIsFinishedOnlyFromAMatchingIntactImage) {
  const RedoCase& c = GetParam();
  Tessel* store = Tessel::tesselWithID(std::string("redo_") + c.name, tessel::TesselMultiProcess);
  for (const char* key : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(store->setString("old", key));
  store->clearMemoryCache();
  const std::string data = store->dataPath();
  const std::string meta = data + ".crc";
  const TesselMetaInfo base = Meta(store);
  ASSERT_EQ(::truncate(meta.c_str(), 4096), 0);  // only the images this test writes

  const std::string image = EncodePayload({{"x", "1"}, {"y", "22"}});
  RedoHeader header;
  header.baseSequence = base.sequence;
  header.baseSize = base.actualSize;
  header.baseCrc = base.crcDigest;
  header.targetSequence = base.sequence + 1;
  header.targetSize = static_cast<uint32_t>(image.size());
  header.targetCrc = ka::testing::BitwiseCrc32(image);
  const std::string mode(c.image);
  RedoHeader written = header;
  if (mode == "other_base") written.baseSequence += 5;
  Patch(meta, 4096, EncodeRedoHeader(written));
  Patch(meta, 8192, mode == "torn" ? "\x00" + image.substr(1) : image);
  if (mode == "newer_torn") {
    // A newer header whose image was cut short: the older one is used.
    RedoHeader newer = header;
    newer.generation = 2;
    newer.imageOffset = 12288;
    Patch(meta, 4096 + 512, EncodeRedoHeader(newer));
    Patch(meta, 12288, image.substr(0, 5));
  }
  ASSERT_EQ(::truncate(meta.c_str(), 16384), 0);
  Patch(data, 4, image.substr(0, image.size() / 2));

  const std::string state(c.meta);
  if (state == "announced") Patch(meta, 8, U32(base.sequence + 1));
  if (state == "target" || state == "appended") {
    const uint32_t size = header.targetSize + (state == "appended" ? 10 : 0);
    Patch(data, 0, U32(size));
    Patch(meta, 0, U32(state == "appended" ? 12345 : header.targetCrc));
    Patch(meta, 8, U32(header.targetSequence));
    Patch(meta, 28, U32(size) + U32(header.targetSize) + U32(header.targetCrc));
  }

  log_->Clear();
  const size_t count = store->count();
  EXPECT_EQ(log_->Contains("finishing a torn rewrite"), c.redone);
  if (c.redone) {
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Read(store), "version=4 seq=" + std::to_string(header.targetSequence) +
                               " flags=0 size=" + std::to_string(image.size()) +
                               "\nx 0131\ny 023232\n");
  } else {
    // Today's rules: the last confirmed state (the empty payload of the
    // first write-back) or nothing.
    EXPECT_EQ(count, 0u);
  }
  ASSERT_TRUE(store->setString("after", "z"));
  store->clearMemoryCache();
  EXPECT_EQ(store->count(), c.redone ? 3u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedoImageTest,
    ::testing::Values(RedoCase{"before", "base", "intact", true},
                      RedoCase{"announced", "announced", "intact", true},
                      RedoCase{"after", "target", "intact", true},
                      RedoCase{"power_loss", "appended", "intact", true},
                      RedoCase{"newer_torn", "base", "newer_torn", true},
                      RedoCase{"image_torn", "base", "torn", false},
                      RedoCase{"other_base", "base", "other_base", false},
                      RedoCase{"after_image_torn", "target", "torn", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
