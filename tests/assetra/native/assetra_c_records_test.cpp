// The flat C interface's records: what each conversion fills, the error
// records, list order, reading host lists, and that a host's free() calls
// in the documented order release everything (the ASan build checks leaks).
#include "assetra/native/assetra_c_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

void hostFree(const void* block) { std::free(const_cast<void*>(block)); }

// What a host does with a returned model record, with free() alone.
void hostFreeModelFields(const AssetraModelC& record) {
  for (const char* text : {record.id, record.md5, record.downloadUrl, record.fileExtra,
                           record.localPath, record.homeDirectory,
                           record.sourceRelativeLocalPath, record.relativeLocalPath,
                           record.sourceLocalPath}) {
    hostFree(text);
  }
  if (record.innerMd5 != nullptr) {
    for (int32_t i = 0; i < record.innerMd5->count; ++i) {
      hostFree(record.innerMd5->pairs[i].key);
      hostFree(record.innerMd5->pairs[i].value);
    }
    hostFree(record.innerMd5->pairs);
    hostFree(record.innerMd5);
  }
}

void hostFreeModel(AssetraModelC* record) {
  hostFreeModelFields(*record);
  hostFree(record);
}

void hostFreeConfigItem(AssetraConfigItemC* record) {
  hostFreeModelFields(record->model);
  for (const char* text : {record->storageTag, record->task_id, record->compOrigFileDownUrl,
                           record->compressSize, record->app_min_ver, record->app_max_ver,
                           record->secretKey, record->secretMd5, record->cdnId,
                           record->extraText, record->timestamp}) {
    hostFree(text);
  }
  for (int32_t i = 0; i < record->subFilesCount; ++i) hostFree(record->sub_files[i]);
  hostFree(record->sub_files);
  hostFree(record);
}

std::shared_ptr<AssetraModel> fullModel() {
  auto model = std::make_shared<AssetraModel>();
  model->id = "banner";
  model->version = 3;
  model->size = 1024;
  model->md5 = "0123456789abcdef0123456789abcdef";
  model->innerMd5 = {{"b.png", "md5-b"}, {"a.json", "md5-a"}};
  model->downloadUrl = "https://cdn.test/banner.zip";
  model->fileExtra = "extra";
  model->noNeedUnZip = 1;
  model->homeDirectory = "/root/assetra/";
  model->sourceRelativeLocalPath = "banner_3.zip";
  model->relativeLocalPath = "banner_3";
  model->timestamp = 1700000000;
  model->modelFlag = true;
  return model;
}

TEST(AssetraCRecordsTest, ModelRecordCopiesEveryFieldAndAHostFreesIt) {
  AssetraModelC* record = AssetraCRecords::modelRecord(fullModel()).release();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->id, "banner");
  EXPECT_EQ(record->version, 3);
  EXPECT_EQ(record->size, 1024);
  EXPECT_STREQ(record->md5, "0123456789abcdef0123456789abcdef");
  ASSERT_NE(record->innerMd5, nullptr);
  ASSERT_EQ(record->innerMd5->count, 2);
  EXPECT_STREQ(record->innerMd5->pairs[0].key, "a.json");
  EXPECT_STREQ(record->innerMd5->pairs[0].value, "md5-a");
  EXPECT_STREQ(record->innerMd5->pairs[1].key, "b.png");
  EXPECT_STREQ(record->innerMd5->pairs[1].value, "md5-b");
  EXPECT_STREQ(record->downloadUrl, "https://cdn.test/banner.zip");
  EXPECT_STREQ(record->fileExtra, "extra");
  EXPECT_EQ(record->noNeedUnZip, 1);
  EXPECT_STREQ(record->localPath, "/root/assetra/banner_3");
  EXPECT_STREQ(record->homeDirectory, "/root/assetra/");
  EXPECT_STREQ(record->sourceRelativeLocalPath, "banner_3.zip");
  EXPECT_STREQ(record->relativeLocalPath, "banner_3");
  EXPECT_STREQ(record->sourceLocalPath, "/root/assetra/banner_3.zip");
  EXPECT_EQ(record->timestamp, 1700000000);
  EXPECT_TRUE(record->modelFlag);
  EXPECT_EQ(record->errorCode, 0);
  EXPECT_STREQ(record->errorMessage, "");
  hostFreeModel(record);
}

TEST(AssetraCRecordsTest, EmptyPartsGiveEmptyTextsAndErrorRecords) {
  // A default model: every text an empty copy, an inner-file list of none.
  auto plain = AssetraCRecords::modelRecord(std::make_shared<AssetraModel>());
  for (const char* text : {plain->id, plain->md5, plain->downloadUrl, plain->fileExtra,
                           plain->localPath, plain->homeDirectory,
                           plain->sourceRelativeLocalPath, plain->relativeLocalPath,
                           plain->sourceLocalPath, plain->errorMessage}) {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
  ASSERT_NE(plain->innerMd5, nullptr);
  EXPECT_EQ(plain->innerMd5->count, 0);
  EXPECT_EQ(plain->innerMd5->pairs, nullptr);

  const struct {
    const char* why;
    AssetraCRecordPtr<AssetraModelC> record;
    int32_t code;
    const char* message;
  } errors[] = {
      {"no model", AssetraCRecords::modelRecord(nullptr), 90002,
       "Assetra AssetraModel is null, Res not available. Pls check Assetra res config."},
      {"no resource",
       AssetraCRecords::errorModelRecord(AssetraNativeErrorResNotExist,
                                         assetra_native::kResNotExistMessage),
       90001, "Res not exist"},
      {"no instance",
       AssetraCRecords::errorModelRecord(AssetraNativeErrorUnresolvedHandle,
                                         assetra_native::kHandleEmptyMessage),
       90000, "resWithId error instance assetraPtr ois nullptr"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.why);
    ASSERT_NE(c.record, nullptr);
    EXPECT_EQ(c.record->errorCode, c.code);
    EXPECT_STREQ(c.record->errorMessage, c.message);
    // Everything else is zero: compare with a zeroed record but for the two.
    AssetraModelC expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.errorCode = c.code;
    expected.errorMessage = c.record->errorMessage;
    EXPECT_EQ(std::memcmp(c.record.get(), &expected, sizeof(expected)), 0);
  }

  EXPECT_EQ(AssetraCRecords::errorRecord(nullptr), nullptr);
  EXPECT_EQ(AssetraCRecords::configItemRecord(nullptr), nullptr);
  EXPECT_EQ(AssetraCRecords::appInfoRecord(nullptr), nullptr);
}

TEST(AssetraCRecordsTest, ErrorAndIdentityRecordsCopyTheirFields) {
  std::shared_ptr<AssetraError> error(AssetraError::errorWithDomain(
      "AssetraLocalResErrorDomain", 2006, {{"LocalizedDescription", "md5 wrong"}}));
  auto errorRecord = AssetraCRecords::errorRecord(error);
  EXPECT_STREQ(errorRecord->domain, "AssetraLocalResErrorDomain");
  EXPECT_EQ(errorRecord->code, 2006);
  EXPECT_STREQ(errorRecord->localizedDescription, "md5 wrong");

  for (const auto target : {AssetraTargetApp, AssetraTargetCommon, AssetraTarget{7}}) {
    auto info = std::make_shared<AssetraAppInfo>("app-1", "key-1", target, "test", "suffix",
                                                 nullptr);
    auto record = AssetraCRecords::appInfoRecord(info);
    EXPECT_STREQ(record->appId, "app-1");
    EXPECT_STREQ(record->appKey, "key-1");
    EXPECT_STREQ(record->env, "test");
    EXPECT_EQ(record->target, static_cast<int32_t>(target));
  }
}

TEST(AssetraCRecordsTest, ConfigItemRecordCarriesItsFieldsAndOnlyFourOfTheModel) {
  auto item = std::make_shared<AssetraConfigItem>();
  item->id = "banner";
  item->version = 4;
  item->size = 77;
  item->md5 = "pkg-md5";
  item->innerMd5 = {{"a", "1"}};
  item->downloadUrl = "https://cdn.test/x.zip";
  item->homeDirectory = "/root/";
  item->relativeLocalPath = "banner_4";
  item->noNeedUnZip = 1;
  item->storageTag = "tag";
  item->taskId = "task-9";
  item->resVer = 12;
  item->compOrigFileDownUrl = "https://cdn.test/x.comp";
  item->compressSize = "4096";
  item->autoDownload = 1;
  item->close = 2;
  item->forbidMobileNetAutoDownload = 3;
  item->appMinVer = "1.0.0";
  item->appMaxVer = "9.9.9";
  item->isEncrypted = 1;
  item->secretKey = "secret";
  item->secretMd5 = "secret-md5";
  item->subFiles = {"one", "two", "three"};
  item->forceUpdate = 5;
  item->allowAssetDowngrade = true;
  item->downloadOrder = 6;
  item->cdnId = "cdn-7";
  item->extraText = "more";
  item->configTimestamp = "1700000001";
  item->extraNumber = 8;

  AssetraConfigItemC* record = AssetraCRecords::configItemRecord(item).release();
  ASSERT_NE(record, nullptr);
  AssetraModelC embedded;
  std::memset(&embedded, 0, sizeof(embedded));
  embedded.version = 4;
  embedded.size = 77;
  EXPECT_STREQ(record->model.id, "banner");
  EXPECT_STREQ(record->model.md5, "pkg-md5");
  embedded.id = record->model.id;
  embedded.md5 = record->model.md5;
  EXPECT_EQ(std::memcmp(&record->model, &embedded, sizeof(embedded)), 0)
      << "only id, version, size and md5 of the embedded model are filled";
  EXPECT_STREQ(record->storageTag, "tag");
  EXPECT_STREQ(record->task_id, "task-9");
  EXPECT_EQ(record->res_ver, 12);
  EXPECT_STREQ(record->compOrigFileDownUrl, "https://cdn.test/x.comp");
  EXPECT_STREQ(record->compressSize, "4096");
  EXPECT_EQ(record->autoDownload, 1);
  EXPECT_EQ(record->close, 2);
  EXPECT_EQ(record->forbidMobileNetAutoDownload, 3);
  EXPECT_STREQ(record->app_min_ver, "1.0.0");
  EXPECT_STREQ(record->app_max_ver, "9.9.9");
  EXPECT_EQ(record->isEncrypted, 1);
  EXPECT_STREQ(record->secretKey, "secret");
  EXPECT_STREQ(record->secretMd5, "secret-md5");
  ASSERT_EQ(record->subFilesCount, 3);
  EXPECT_STREQ(record->sub_files[0], "one");
  EXPECT_STREQ(record->sub_files[1], "two");
  EXPECT_STREQ(record->sub_files[2], "three");
  EXPECT_NE(record->sub_files[0], item->subFiles[0].c_str());
  EXPECT_EQ(record->forceUpdate, 5);
  EXPECT_TRUE(record->allowAssetDowngrade);
  EXPECT_EQ(record->downloadOrder, 6);
  EXPECT_STREQ(record->cdnId, "cdn-7");
  EXPECT_STREQ(record->extraText, "more");
  EXPECT_STREQ(record->timestamp, "1700000001");
  EXPECT_EQ(record->extraNumber, 8);
  hostFreeConfigItem(record);

  item->subFiles.clear();
  auto none = AssetraCRecords::configItemRecord(item);
  EXPECT_EQ(none->sub_files, nullptr);
  EXPECT_EQ(none->subFilesCount, 0);
}

TEST(AssetraCRecordsTest, ListsComeInByteOrderWithEmptyValuesMarked) {
  auto pairs = AssetraCRecords::stringPairList({{"a", "1"}, {"B", "2"}, {"\xc3\xa9", "3"}});
  ASSERT_EQ(pairs->count, 3);
  EXPECT_STREQ(pairs->pairs[0].key, "B");
  EXPECT_STREQ(pairs->pairs[1].key, "a");
  EXPECT_STREQ(pairs->pairs[2].key, "\xc3\xa9");  // bytes above 0x7f last
  EXPECT_STREQ(pairs->pairs[2].value, "3");

  auto errors = AssetraCRecords::errorList(
      {{"a", AssetraError::errorWithCode(1009, "Invalid res id")}, {"B", nullptr}});
  ASSERT_EQ(errors->count, 2);
  EXPECT_STREQ(errors->pairs[0].resId, "B");
  EXPECT_EQ(errors->pairs[0].error, nullptr);
  EXPECT_STREQ(errors->pairs[1].resId, "a");
  EXPECT_EQ(errors->pairs[1].error->code, 1009);
  EXPECT_STREQ(errors->pairs[1].error->localizedDescription, "Invalid res id");

  auto models = AssetraCRecords::modelList({{"x", nullptr}, {"B", fullModel()}});
  ASSERT_EQ(models->count, 2);
  EXPECT_STREQ(models->pairs[0].resId, "B");
  EXPECT_STREQ(models->pairs[0].model->id, "banner");
  EXPECT_EQ(models->pairs[0].model->innerMd5->count, 2);
  EXPECT_STREQ(models->pairs[1].resId, "x");
  ASSERT_NE(models->pairs[1].model, nullptr);
  EXPECT_EQ(models->pairs[1].model->errorCode, 90002);

  auto item = std::make_shared<AssetraConfigItem>();
  item->id = "a";
  item->subFiles = {"s"};
  auto configs = AssetraCRecords::configList({{"a", item}, {"B", nullptr}});
  ASSERT_EQ(configs->count, 2);
  EXPECT_STREQ(configs->pairs[0].resId, "B");
  EXPECT_EQ(configs->pairs[0].item, nullptr);
  EXPECT_STREQ(configs->pairs[1].item->model.id, "a");
  EXPECT_STREQ(configs->pairs[1].item->sub_files[0], "s");

  auto empty = AssetraCRecords::modelList({});
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->pairs, nullptr);
}

TEST(AssetraCRecordsTest, HostListsReadAsTheirValidEntries) {
  AssetraStringPairC repeated[] = {{"a", "1"}, {nullptr, "2"}, {"a", "3"}, {"k", nullptr}};
  AssetraStringPairC one[] = {{"a", "1"}};
  const struct {
    const char* why;
    AssetraStringPairArrayC list;
    AssetraCRecords::StringMap expected;
  } pairCases[] = {
      {"repeated key replaces, null key or value skipped", {repeated, 4}, {{"a", "3"}}},
      {"count 0", {one, 0}, {}},
      {"negative count", {one, -1}, {}},
      {"null pairs", {nullptr, 3}, {}},
  };
  for (const auto& c : pairCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(AssetraCRecords::stringPairs(&c.list), c.expected);
  }
  EXPECT_TRUE(AssetraCRecords::stringPairs(nullptr).empty());

  const char* ids[] = {"x", nullptr, "y", "x"};
  const struct {
    const char* why;
    AssetraStringArrayC list;
    std::vector<std::string> expected;
  } idCases[] = {
      {"in order, null skipped, repeats kept", {4, ids}, {"x", "y", "x"}},
      {"first entries only", {1, ids}, {"x"}},
      {"count 0", {0, ids}, {}},
      {"negative count", {-2, ids}, {}},
      {"null items", {2, nullptr}, {}},
  };
  for (const auto& c : idCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(AssetraCRecords::idList(&c.list), c.expected);
  }
  EXPECT_TRUE(AssetraCRecords::idList(nullptr).empty());
  EXPECT_EQ(AssetraCRecords::text(nullptr), "");
  EXPECT_EQ(AssetraCRecords::text("id"), "id");
}

TEST(AssetraCRecordsTest, HandedOutIdListPointsAtTheLibrarysTexts) {
  const std::vector<std::string> ids = {"b", "a"};
  AssetraStringArrayView view(ids);
  ASSERT_EQ(view.record()->count, 2);
  EXPECT_EQ(view.record()->items[0], ids[0].c_str());
  EXPECT_EQ(view.record()->items[1], ids[1].c_str());

  const std::vector<std::string> none;
  AssetraStringArrayView empty(none);
  EXPECT_EQ(empty.record()->count, 0);
  EXPECT_EQ(empty.record()->items, nullptr);
}

}  // namespace
