/*
 * Takes the configuration record from JSON text to fields and back again, then through its
 * validity, local paths, sub-file lookup and copying. One full record feeds the read, write,
 * validity and copy tests, while tables of short JSON texts pin down one reading rule each. The
 * table tests read through a helper that captures stderr, because silence on a badly typed value
 * and a single report on unreadable text are both part of the contract. Two tests also hand the
 * written text to a Python process, so the writer is judged by a JSON parser other than the
 * library used here.
 */
#include "assetra/core/model/assetra_config_item.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace {

// Every key of the record, with values that differ from the defaults.
const char kFullRecord[] = R"({
  "id": "res.main",
  "task_id": "task-7",
  "version": 12,
  "res_ver": 3,
  "size": 20480,
  "md5": "0123456789abcdef0123456789abcdef",
  "downloadUrl": "https://cdn.example.com/res/main.zip?sig=1",
  "compOrigFileDownUrl": "https://cdn.example.com/res/main.comp",
  "compressSize": "1024",
  "autoDownload": 1,
  "close": 0,
  "forbidMobileNetAutoDownload": 1,
  "app_min_ver": "1.2.0",
  "app_max_ver": "9.9.9",
  "relativeLocalPath": "/res.main_12",
  "sourceRelativeLocalPath": "/res.main_12.zip",
  "innerMd5": {"a.txt": "11111111111111111111111111111111", "sub/b.png": "22222222222222222222222222222222"},
  "fileExtra": "额外 data \"quoted\"",
  "isEncrypted": 1,
  "secretKey": "key-material",
  "secretMd5": "33333333333333333333333333333333",
  "sub_files": ["part1", "part2"],
  "forceUpdate": 1,
  "noNeedUnZip": 0,
  "downloadOrder": -2,
  "timestamp": "1700000000",
  "cdnId": "cdn-9",
  "isUnzippedBuiltInSource": "yes",
  "isPresetResource": "no",
  "allowAssetDowngrade": true
})";

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a parse failure the
// caller goes on with whatever root holds, and the parser's message is in the test log.
Json::Value parse(const std::string& text) {
  Json::Value root;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &root, &errors)) << errors;
  return root;
}

// Reads a record while capturing what it writes to stderr.
AssetraConfigItem readCapturing(const std::string& json, std::string* stderrText) {
  ::testing::internal::CaptureStderr();
  // Nothing but this construction runs between the two capture calls, so the captured text is what
  // reading wrote. gtest allows one stderr capture at a time, so the calls must stay paired.
  AssetraConfigItem item(json);
  *stderrText = ::testing::internal::GetCapturedStderr();
  return item;
}

// Samples a text, a number, both containers and the flag instead of comparing all fields. Such a
// record is also invalid, which is why the identifier is the fixed placeholder, matched letter for
// letter.
void expectDefault(AssetraConfigItem& item) {
  EXPECT_EQ(item.id, "");
  EXPECT_EQ(item.version, 0);
  EXPECT_TRUE(item.innerMd5.empty());
  EXPECT_TRUE(item.subFiles.empty());
  EXPECT_FALSE(item.allowAssetDowngrade);
  EXPECT_FALSE(item.isVaild());
  EXPECT_EQ(item.identifier(), "unknow_unknow");
}

// Each key of the full record has its expectation here, so a key added to that text needs a line
// in this test as well.
TEST(AssetraConfigItemTest, ReadsEveryKeyOfAFullRecord) {
  AssetraConfigItem item(kFullRecord);
  EXPECT_EQ(item.id, "res.main");
  EXPECT_EQ(item.taskId, "task-7");
  EXPECT_EQ(item.version, 12);
  EXPECT_EQ(item.resVer, 3);
  EXPECT_EQ(item.size, 20480);
  EXPECT_EQ(item.md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(item.downloadUrl, "https://cdn.example.com/res/main.zip?sig=1");
  EXPECT_EQ(item.compOrigFileDownUrl, "https://cdn.example.com/res/main.comp");
  EXPECT_EQ(item.compressSize, "1024");
  EXPECT_EQ(item.autoDownload, 1);
  EXPECT_EQ(item.close, 0);
  EXPECT_EQ(item.forbidMobileNetAutoDownload, 1);
  EXPECT_EQ(item.appMinVer, "1.2.0");
  EXPECT_EQ(item.appMaxVer, "9.9.9");
  EXPECT_EQ(item.relativeLocalPath, "/res.main_12");
  EXPECT_EQ(item.sourceRelativeLocalPath, "/res.main_12.zip");
  EXPECT_EQ(item.innerMd5, (std::map<std::string, std::string>{
                               {"a.txt", "11111111111111111111111111111111"},
                               {"sub/b.png", "22222222222222222222222222222222"}}));
  EXPECT_EQ(item.fileExtra, "额外 data \"quoted\"");
  EXPECT_EQ(item.isEncrypted, 1);
  EXPECT_EQ(item.secretKey, "key-material");
  EXPECT_EQ(item.secretMd5, "33333333333333333333333333333333");
  EXPECT_EQ(item.subFiles, (std::vector<std::string>{"part1", "part2"}));
  EXPECT_EQ(item.forceUpdate, 1);
  EXPECT_EQ(item.noNeedUnZip, 0);
  EXPECT_EQ(item.downloadOrder, -2);
  // The key "timestamp" fills this text field. The numeric member that is itself called timestamp
  // has no key, so it is still 0 further down.
  EXPECT_EQ(item.configTimestamp, "1700000000");
  EXPECT_EQ(item.cdnId, "cdn-9");
  EXPECT_EQ(item.unzippedBuiltInSource, "yes");
  EXPECT_EQ(item.presetResource, "no");
  EXPECT_TRUE(item.allowAssetDowngrade);
  // Fields without a key keep their defaults.
  EXPECT_EQ(item.homeDirectory, "");
  EXPECT_EQ(item.timestamp, 0);
  EXPECT_EQ(item.storageTag, "");
  EXPECT_EQ(item.extraText, "");
  EXPECT_EQ(item.extraNumber, 0);
  EXPECT_FALSE(item.modelFlag);
  EXPECT_TRUE(item.isVaild());
  EXPECT_TRUE(item.isBigRes());
  // Identifier and description are built from the fields just read: id "res.main" and version 12
  // give "res.main_12", and the description adds the task id.
  EXPECT_EQ(item.identifier(), "res.main_12");
  EXPECT_EQ(item.description(), "id=res.main_version=12_taskId=task-7");
}

// Checks the output three ways: parsed values against the input, a second read and write, and a
// foreign parser.
TEST(AssetraConfigItemTest, WritesWhatItReadAndReadsItBack) {
  AssetraConfigItem item(kFullRecord);
  const std::string written = item.toJsonString();

  // Every key of the input comes out with the same parsed value (the
  // writer escapes non-ASCII text, so texts are compared parsed).
  const Json::Value input = parse(kFullRecord);
  const Json::Value output = parse(written);
  // Walks the input's keys, so extra keys in the output do not fail here. A key missing from the
  // output reads as null on the const value and so differs from the input's value.
  for (const std::string& key : input.getMemberNames()) {
    EXPECT_EQ(output[key], input[key]) << key;
  }
  // The input has neither diff-list key, yet the writer must still emit both.
  EXPECT_TRUE(output.isMember("diffInfoList"));
  EXPECT_TRUE(output.isMember("bigResDiffInfoList"));

  AssetraConfigItem again(written);
  // The second pass must give identical text, so the writer needs a stable key order and must not
  // lose anything that the reader takes in.
  EXPECT_EQ(again.toJsonString(), written);
  // This text has non-ASCII characters and quotes, the content that escaping changes, so it is
  // compared again as a field.
  EXPECT_EQ(again.fileExtra, item.fileExtra);
  EXPECT_EQ(again.innerMd5, item.innerMd5);

  // An independent JSON reader accepts the text and sees the same values.
  const auto python = ka::testing::RunPython(
      "import json,sys\n"
      "out=json.load(sys.stdin)\n"
      "inp=json.loads(sys.argv[1])\n"
      "bad=[k for k in inp if out.get(k)!=inp[k]]\n"
      "print('ok' if not bad else bad)\n",
      {kFullRecord}, written);
  // A mismatch does not change the exit code: the script prints the names of the differing keys
  // instead of "ok". Both checks are needed, one for a script that failed and one for its verdict.
  EXPECT_EQ(python.exit_code, 0);
  EXPECT_EQ(python.output, "ok\n");
}

// An untouched record still writes the whole key set. The empty map comes out as JSON null, which
// Python prints as None, while the empty list comes out as [].
TEST(AssetraConfigItemTest, DefaultRecordWritesEveryKey) {
  AssetraConfigItem item;
  const std::string written = item.toJsonString();
  const auto python = ka::testing::RunPython(
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "print(len(d), d['innerMd5'], d['sub_files'], d['allowAssetDowngrade'], d['version'], "
      "repr(d['id']))\n",
      {}, written);
  // Stops here if the script failed, since its output would then say nothing about the record.
  ASSERT_EQ(python.exit_code, 0);
  // 30 schema keys and the two diff-list keys.
  EXPECT_EQ(python.output, "32 None [] False 0 ''\n");
}

// One reading rule: the text to read, the check on the resulting record, and a reason that appears
// in the trace when the check fails.
struct ReadCase {
  const char* json;
  std::function<void(AssetraConfigItem&)> check;
  const char* why;
};

TEST(AssetraConfigItemTest, AppliesTheReadingRules) {
  // Two integer rules are at work. Most numeric cases keep the low 32 bits of a 64-bit value, so
  // 4294967295 (0xFFFFFFFF) becomes -1 in size. The same number in downloadOrder is refused and
  // leaves 0, because that field accepts 32-bit values without truncating. Values of the wrong
  // type leave the default in place in both.
  const ReadCase cases[] = {
      {R"({"version": "3"})", [](AssetraConfigItem& i) { EXPECT_EQ(i.version, 0); },
       "a number given as text is ignored"},
      {R"({"version": 3.0})", [](AssetraConfigItem& i) { EXPECT_EQ(i.version, 3); },
       "a whole fraction counts"},
      {R"({"version": 2.5})", [](AssetraConfigItem& i) { EXPECT_EQ(i.version, 0); },
       "a fraction is ignored"},
      {R"({"version": true})", [](AssetraConfigItem& i) { EXPECT_EQ(i.version, 0); },
       "true is no number"},
      {R"({"version": -7})", [](AssetraConfigItem& i) { EXPECT_EQ(i.version, -7); },
       "negative numbers"},
      {R"({"size": 4294967295})", [](AssetraConfigItem& i) { EXPECT_EQ(i.size, -1); },
       "low 32 bits of a 64-bit number"},
      {R"({"size": 18446744073709551615})", [](AssetraConfigItem& i) { EXPECT_EQ(i.size, -1); },
       "unsigned 64-bit numbers"},
      {R"({"size": 1e30})", [](AssetraConfigItem& i) { EXPECT_EQ(i.size, 0); },
       "beyond 64 bits is ignored"},
      {R"({"downloadOrder": 4294967295})",
       [](AssetraConfigItem& i) { EXPECT_EQ(i.downloadOrder, 0); },
       "the strict rule needs 32 bits"},
      {R"({"downloadOrder": -5})", [](AssetraConfigItem& i) { EXPECT_EQ(i.downloadOrder, -5); },
       "the strict rule takes 32-bit numbers"},
      {R"({"allowAssetDowngrade": 1})",
       [](AssetraConfigItem& i) { EXPECT_FALSE(i.allowAssetDowngrade); }, "1 is no flag"},
      {R"({"id": 5, "md5": null})",
       [](AssetraConfigItem& i) {
         // The number 5 is not turned into "5" here, unlike the elements of sub_files, which are
         // converted.
         EXPECT_EQ(i.id, "");
         EXPECT_EQ(i.md5, "");
       },
       "texts must be strings"},
      {R"({"innerMd5": {"a": "x", "b": 1}})",
       [](AssetraConfigItem& i) {
         // One bad member does not discard the map: "b" is dropped and "a" stays.
         EXPECT_EQ(i.innerMd5, (std::map<std::string, std::string>{{"a", "x"}}));
       },
       "map members that are not texts are skipped"},
      {R"({"innerMd5": []})", [](AssetraConfigItem& i) { EXPECT_TRUE(i.innerMd5.empty()); },
       "a map given as an array is empty"},
      {R"({"sub_files": ["s", 1, null, true]})",
       [](AssetraConfigItem& i) {
         // Null becomes an empty text and keeps its place in the list, so positions after it do
         // not shift. Nested arrays and objects, by contrast, leave no entry.
         EXPECT_EQ(i.subFiles, (std::vector<std::string>{"s", "1", "", "true"}));
       },
       "list elements become texts"},
      {R"({"sub_files": [["x"], {"y": 1}, "z"]})",
       [](AssetraConfigItem& i) { EXPECT_EQ(i.subFiles, (std::vector<std::string>{"z"})); },
       "nested list elements are skipped"},
      {R"({"sub_files": {"b": "2", "a": "1"}})",
       [](AssetraConfigItem& i) { EXPECT_EQ(i.subFiles, (std::vector<std::string>{"1", "2"})); },
       "an object's values in key order"},
      {R"({"sub_files": "x"})", [](AssetraConfigItem& i) { EXPECT_TRUE(i.subFiles.empty()); },
       "a text is no list"},
      {R"({"secretKey": "k", "secretMd5": "m"})",
       [](AssetraConfigItem& i) {
         // The two values differ so that a mix-up of the fields would show.
         EXPECT_EQ(i.secretKey, "k");
         EXPECT_EQ(i.secretMd5, "m");
       },
       "each secret goes to its own field"},
      {R"({"diffInfoList": [{"v": 1}], "unknown": 1})",
       [](AssetraConfigItem& i) { EXPECT_EQ(i.id, ""); }, "other keys are ignored"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::string stderrText;
    AssetraConfigItem item = readCapturing(c.json, &stderrText);
    c.check(item);
    // Ignoring a badly typed value or an unknown key is silent. A report belongs to text that
    // cannot be read as an object at all.
    EXPECT_EQ(stderrText, "");
  }
}

TEST(AssetraConfigItemTest, UnreadableTextGivesTheDefaultRecordAndOneLine) {
  // Lines ending in a newline are complete reports for valid JSON whose root is no object. The
  // others are prefixes, because the parser's own message follows them.
  const struct {
    const char* json;
    const char* line;
  } cases[] = {
      {"", "Failed to parse JSON: "},
      {"{\"id\": ", "Failed to parse JSON: "},
      {"[1, 2]", "Failed to parse JSON: root is not an object\n"},
      {"\"text\"", "Failed to parse JSON: root is not an object\n"},
      {"42", "Failed to parse JSON: root is not an object\n"},
      {"true", "Failed to parse JSON: root is not an object\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string stderrText;
    AssetraConfigItem item = readCapturing(c.json, &stderrText);
    expectDefault(item);
    // One report (the parser's own text may span lines).
    EXPECT_EQ(stderrText.rfind(c.line, 0), 0u) << stderrText;
    // Starting at 1 steps over the report at the beginning, so any hit would be a second one.
    EXPECT_EQ(stderrText.find("Failed to parse JSON", 1), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.back(), '\n');
  }
}

// The steps share one record and build on each other, so their order matters. The digest is filled
// again before the address is cleared, which leaves the address as the sole cause of the second
// failure.
TEST(AssetraConfigItemTest, ValidityNeedsIdDigestAndAddress) {
  AssetraConfigItem item(kFullRecord);
  EXPECT_TRUE(item.isVaild());
  item.md5.clear();
  EXPECT_FALSE(item.isVaild());
  // Id and version are still set here, but an invalid record does not reveal them in its
  // identifier.
  EXPECT_EQ(item.identifier(), "unknow_unknow");
  item.md5 = "m";
  item.downloadUrl.clear();
  EXPECT_FALSE(item.isVaild());
  item.subFiles.clear();
  EXPECT_FALSE(item.isBigRes());
  // The field behind this still holds the text "yes" from the full record, so that text does not
  // count as true.
  EXPECT_FALSE(item.isUnzippedBuiltInSource());
  EXPECT_EQ(item.isPresetResource(), 0);
}

TEST(AssetraConfigItemTest, DerivesLocalPathsFromTheHomeDirectory) {
  AssetraConfigItem item;
  item.homeDirectory = "/srv/a";
  // With no relative path the result is empty, not the bare home directory, which a caller could
  // mistake for the resource's own folder.
  EXPECT_EQ(item.getLocalPath(), "") << "an empty relative path stays empty";
  item.relativeLocalPath = "/b";
  item.sourceRelativeLocalPath = "/b.zip";
  // The parts are joined without adding a separator, so the relative path has to bring its leading
  // slash: "/srv/a" and "/b" give "/srv/a/b".
  EXPECT_EQ(item.getLocalPath(), "/srv/a/b");
  EXPECT_EQ(item.getSourceLocalPath(), "/srv/a/b.zip");
  // The qualified call bypasses the record's own description and reaches the base class text,
  // which shows the derived path.
  EXPECT_EQ(item.AssetraModel::description(), "id=, version=0, path=/srv/a/b");

  item.setRelativeLocalPathWithFullPath("/srv/a/b");
  EXPECT_EQ(item.relativeLocalPath, "/b");
  // The home directory is searched for anywhere in the full path. "b" is found at the very end of
  // "/srv/a/b", and removing it leaves "/srv/a/".
  item.homeDirectory = "b";
  item.setRelativeLocalPathWithFullPath("/srv/a/b");
  EXPECT_EQ(item.relativeLocalPath, "/srv/a/") << "the first occurrence goes, wherever it is";
  // An empty home directory removes nothing, so the full path is stored whole and comes back
  // unchanged from the getter.
  item.homeDirectory = "";
  item.setSourceRelativeLocalPathWithFullPath("/x/y.zip");
  EXPECT_EQ(item.sourceRelativeLocalPath, "/x/y.zip");
  EXPECT_EQ(item.getSourceLocalPath(), "/x/y.zip");

  item.homeDirectory = "/elsewhere";
  // A full path that does not contain the home directory throws, so the home directory has to be
  // set to a matching one before either setter is used.
  EXPECT_THROW(item.setRelativeLocalPathWithFullPath("/srv/a/b"), std::out_of_range);
  EXPECT_EQ(item.relativeLocalPath, "/srv/a/") << "a failed set leaves the field";
}

// Reaches the record's sub-file lookup, which hosts do not call directly.
class SubFileRecord : public AssetraConfigItem {
 public:
  using AssetraConfigItem::subResModelWithName;
};

TEST(AssetraConfigItemTest, SubFileModelsStayInsideTheResource) {
  AssetraModel plain;
  // The base class knows no sub-files and no diffs, so it answers null and 0 for any request.
  EXPECT_EQ(plain.subResModelWithName("x"), nullptr);
  EXPECT_EQ(plain.diffSizeForResVersion(3), 0u);

  SubFileRecord record;
  EXPECT_EQ(record.subResModelWithName("part1"), nullptr) << "no sub-files";
  // The home directory stays empty, so this is also the full local path that the sub-file paths
  // below start from.
  record.relativeLocalPath = "/root/res_1";
  record.subFiles = {"part1", "dir\\part2", "../escape", "/abs"};
  auto model = record.subResModelWithName("part1");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->localPath, "/root/res_1/part1");
  // The first model is still held, so a new object cannot reuse its address and the comparison is
  // reliable.
  EXPECT_NE(record.subResModelWithName("part1"), model) << "a new model per call";
  ASSERT_NE(record.subResModelWithName("dir\\part2"), nullptr);
  // The name is looked up as listed, with its backslash, while the resulting path uses a forward
  // slash.
  EXPECT_EQ(record.subResModelWithName("dir\\part2")->localPath, "/root/res_1/dir/part2");
  EXPECT_EQ(record.subResModelWithName("part3"), nullptr) << "not listed";
  // Being listed is not enough: a name that would lead out of the resource's folder gives no
  // model.
  EXPECT_EQ(record.subResModelWithName("../escape"), nullptr) << "listed but unsafe";
  EXPECT_EQ(record.subResModelWithName("/abs"), nullptr) << "listed but absolute";
}

TEST(AssetraConfigItemTest, CopiesEveryFieldWithoutSharing) {
  AssetraConfigItem item(kFullRecord);
  // These six fields have no JSON key, so comparing the written text would not notice if a copy
  // lost them. They are set here and compared one by one below.
  item.homeDirectory = "/h";
  item.timestamp = 17;
  item.modelFlag = true;
  item.storageTag = "tag";
  item.extraText = "extra";
  item.extraNumber = 5;

  AssetraConfigItem copy(item);
  AssetraConfigItem assigned;
  assigned = item;
  for (AssetraConfigItem* c : {&copy, &assigned}) {
    EXPECT_EQ(c->toJsonString(), item.toJsonString());
    EXPECT_EQ(c->homeDirectory, "/h");
    EXPECT_EQ(c->timestamp, 17);
    EXPECT_TRUE(c->modelFlag);
    EXPECT_EQ(c->storageTag, "tag");
    EXPECT_EQ(c->extraText, "extra");
    EXPECT_EQ(c->extraNumber, 5);
  }
  // The containers are changed in the copy and then looked up in the source, which would show a
  // shared container.
  copy.innerMd5["new"] = "1";
  copy.subFiles.push_back("more");
  EXPECT_EQ(item.innerMd5.count("new"), 0u);
  EXPECT_EQ(item.subFiles.size(), 2u);

  // The base class is copied on its own too, since it can be used without the derived record.
  AssetraModel model;
  model.id = "m";
  model.modelFlag = true;
  model.innerMd5["f"] = "d";
  AssetraModel modelCopy(model);
  EXPECT_EQ(modelCopy.id, "m");
  EXPECT_TRUE(modelCopy.modelFlag);
  EXPECT_EQ(modelCopy.innerMd5, model.innerMd5);
}

}  // namespace
