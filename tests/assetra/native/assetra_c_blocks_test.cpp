/*
 * Checks how C blocks, each a context pointer with a function pointer, become C++ callbacks, and
 * how C++ errors, models and maps reach the C side as records. Each block function below turns its
 * arguments into one line of text and appends it to the vector its context points at, so a test
 * compares whole strings. A CLogSink catches the log lines written meanwhile. The tests cover
 * blocks with nothing to call, single completions with their log lines, and the progress, batch
 * and configuration blocks.
 */
#include "assetra/native/assetra_c_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "tests/assetra/native/c_log_sink.h"

namespace {

using assetra::testing::CLogSink;
using LoadLog = AssetraCBlocks::LoadLog;

// Every block call lands here as one line of text.
std::vector<std::string>& seen(void* context) { return *static_cast<std::vector<std::string>*>(context); }

// A null record is a valid "no error" and gets a text of its own, so the expected strings can tell
// it from an error with a code.
std::string errorText(const AssetraErrorC* error) {
  if (error == nullptr) return "no error";
  return std::to_string(error->code) + " " + error->domain + " " + error->localizedDescription;
}

// The id is read only when errorCode is 0. A null model handed to a completion therefore shows up
// as "90002", the code its record carries.
std::string modelText(const AssetraModelC* model) {
  return model->errorCode != 0 ? std::to_string(model->errorCode) : std::string(model->id);
}

// Keeps the order of the record's pairs, so the expected strings also pin the sorting: model "a"
// and a null model under "b" give "a=a;b=90002;".
std::string modelsText(const AssetraModelDictC* models) {
  std::string text;
  for (int32_t i = 0; i < models->count; ++i) {
    text += std::string(models->pairs[i].resId) + "=" + modelText(models->pairs[i].model) + ";";
  }
  return text;
}

void onProgress(void* context, float progress) {
  seen(context).push_back("progress " + std::to_string(progress));
}

void onComplete(void* context, bool result, const AssetraErrorC* error,
                const AssetraModelC* model) {
  seen(context).push_back(std::to_string(result) + " " + errorText(error) + " " +
                          modelText(model));
}

// Must never run. Its text in the calls would mean that a completion still reads the host's block
// instead of its own copy.
void onOther(void* context, bool, const AssetraErrorC*, const AssetraModelC*) {
  seen(context).push_back("the replaced block");
}

void onBatchProgress(void* context, unsigned int completed, unsigned int total, float progress) {
  seen(context).push_back("batch " + std::to_string(completed) + "/" + std::to_string(total) +
                          " " + std::to_string(progress));
}

void onBatchComplete(void* context, bool result, const AssetraErrorMapC* errors,
                     const AssetraModelDictC* models) {
  std::string text = "batch " + std::to_string(result) + " errors ";
  for (int32_t i = 0; i < errors->count; ++i) {
    text += std::string(errors->pairs[i].resId) + "=" + errorText(errors->pairs[i].error) + ";";
  }
  seen(context).push_back(text + " models " + modelsText(models));
}

void onUpdateConfigs(void* context, const AssetraModelDictC* models, const AssetraErrorC* error) {
  seen(context).push_back("update " + modelsText(models) + " " + errorText(error));
}

void onAllConfigs(void* context, const AssetraModelDictC* models) {
  seen(context).push_back("all " + modelsText(models));
}

std::shared_ptr<AssetraModel> model(const std::string& id) {
  auto result = std::make_shared<AssetraModel>();
  result->id = id;
  return result;
}

// Shared by the tests; errorText renders it as "1009 AssetraErrorDomain Invalid res id".
const std::shared_ptr<AssetraError> kInvalidId = AssetraError::errorWithCode(1009, "Invalid res id");

// A missing block and a block without a function must both give an empty std::function, which
// tests as false, so code holding the callback can see that there is nothing to call.
TEST(AssetraCBlocksTest, NullBlocksAndNullCallbacksGiveEmptyFunctions) {
  LoadProgressBlock progress{nullptr, nullptr};
  LoadCompleteBlock complete{nullptr, nullptr};
  BatchLoadProgressBlock batchProgress{nullptr, nullptr};
  BatchLoadCompleteBlock batchComplete{nullptr, nullptr};
  UpdateConfigsCompletionBlock update{nullptr, nullptr};
  AllConfigsCompletionBlock all{nullptr, nullptr};
  EXPECT_FALSE(AssetraCBlocks::progress(nullptr));
  EXPECT_FALSE(AssetraCBlocks::progress(&progress));
  EXPECT_FALSE(AssetraCBlocks::loadCompletion(nullptr, LoadLog::kReporting));
  EXPECT_FALSE(AssetraCBlocks::loadCompletion(&complete, LoadLog::kPlain));
  EXPECT_FALSE(AssetraCBlocks::fetchCompletion(&complete));
  EXPECT_FALSE(AssetraCBlocks::batchProgress(&batchProgress));
  EXPECT_FALSE(AssetraCBlocks::batchCompletion(&batchComplete));
  EXPECT_FALSE(AssetraCBlocks::updateConfigsCompletion(&update));
  EXPECT_FALSE(AssetraCBlocks::allConfigsCompletion(&all));
  EXPECT_FALSE(AssetraCBlocks::allConfigsCompletion(nullptr));
}

TEST(AssetraCBlocksTest, SingleCompletionsLogTheirLinesThenHandOverRecords) {
  // Picks the function that makes the completion, and with it the log lines: kReporting logs
  // successes and failures, kPlain and kFetch only failures.
  enum Kind { kPlain, kReporting, kFetch };
  struct Row {
    Kind kind;
    bool result;
    std::shared_ptr<AssetraError> error;
    std::shared_ptr<AssetraModel> model;
    std::vector<CLogSink::Line> lines;
    std::string seen;
  };
  const std::string load = "[Assetra_C]Assetra load on complete with result:";
  const std::string detail = "error code:1009 domain:AssetraErrorDomain localizedDescription:Invalid res id";
  // Each expected log line is a level and its exact text. A failure is logged at level 2 when
  // reporting and at level 1 otherwise. The load text has no blank between the result and "error
  // code", the fetch text has one. Only reporting adds the level 4 line for a null model: the last
  // row has a null model too and logs nothing.
  const std::vector<Row> rows = {
      {kReporting, false, kInvalidId, nullptr,
       {{2, load + "0" + detail}, {4, load + "0but res model is null"}},
       "0 1009 AssetraErrorDomain Invalid res id 90002"},
      {kReporting, true, nullptr, model("r1"), {{2, load + "1"}}, "1 no error r1"},
      {kReporting, true, nullptr, nullptr, {{4, load + "1but res model is null"}},
       "1 no error 90002"},
      {kPlain, false, kInvalidId, nullptr, {{1, load + "0" + detail}},
       "0 1009 AssetraErrorDomain Invalid res id 90002"},
      {kPlain, true, nullptr, model("r1"), {}, "1 no error r1"},
      {kFetch, false, kInvalidId, model("r1"),
       {{1, "[Assetra_C]Assetra fetch on complete with result:0 " + detail}},
       "0 1009 AssetraErrorDomain Invalid res id r1"},
      {kFetch, true, nullptr, nullptr, {}, "1 no error 90002"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seen);
    std::vector<std::string> calls;
    AssetraLoadCompletionCallback completion;
    {
      // The host's block goes before the call; the copy is what runs.
      LoadCompleteBlock block{&calls, &onComplete};
      completion = row.kind == kFetch ? AssetraCBlocks::fetchCompletion(&block)
                                      : AssetraCBlocks::loadCompletion(
                                            &block, row.kind == kPlain ? LoadLog::kPlain
                                                                       : LoadLog::kReporting);
      // Changes the block after the completion was made, then lets it go out of scope. If the
      // completion had kept a pointer to it, the call below could reach onOther.
      block.callback = &onOther;
    }
    // Made after the completion, so it holds only what the call itself logs.
    CLogSink sink;
    completion(row.result, row.error, row.model);
    EXPECT_EQ(sink.Lines(), row.lines) << sink.Text();
    // Exactly one call is expected; a second one would make the vectors differ in length.
    EXPECT_EQ(calls, std::vector<std::string>{row.seen});
  }
}

TEST(AssetraCBlocksTest, ProgressBatchAndConfigurationBlocksGetTheirRecords) {
  std::vector<std::string> calls;
  const LoadProgressBlock progress{&calls, &onProgress};
  const BatchLoadProgressBlock batchProgress{&calls, &onBatchProgress};
  const BatchLoadCompleteBlock batchComplete{&calls, &onBatchComplete};
  const UpdateConfigsCompletionBlock update{&calls, &onUpdateConfigs};
  const AllConfigsCompletionBlock all{&calls, &onAllConfigs};
  CLogSink sink;

  AssetraCBlocks::progress(&progress)(0.5f);
  AssetraCBlocks::batchProgress(&batchProgress)(3, 4, 0.75f);
  // The errors are given as "b" then the empty id, yet the expected text starts with the empty id:
  // the pairs arrive sorted by key. A failed batch still lists its models, and the null one under
  // "b" becomes a 90002 record.
  AssetraCBlocks::batchCompletion(&batchComplete)(
      false, {{"b", kInvalidId}, {"", nullptr}}, {{"a", model("a")}, {"b", nullptr}});
  AssetraCBlocks::batchCompletion(&batchComplete)(true, {}, {});
  AssetraCBlocks::updateConfigsCompletion(&update)({{"k", model("k")}}, nullptr);
  // With no models their text is empty, which is why the expected line has two blanks after
  // "update".
  AssetraCBlocks::updateConfigsCompletion(&update)({}, kInvalidId);
  // "B" comes before "a" in byte order (66 before 97); an order that ignored case would turn them
  // round.
  AssetraCBlocks::allConfigsCompletion(&all)({{"B", model("B")}, {"a", nullptr}});
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "progress 0.500000",
                       "batch 3/4 0.750000",
                       "batch 0 errors =no error;b=1009 AssetraErrorDomain Invalid res id; "
                       "models a=a;b=90002;",
                       "batch 1 errors  models ",
                       "update k=k; no error",
                       "update  1009 AssetraErrorDomain Invalid res id",
                       "all B=B;a=90002;",
                   }));
  // The sink was in place before the first call, so this covers all the calls above: none of these
  // blocks writes a log line.
  EXPECT_TRUE(sink.Lines().empty()) << sink.Text();
}

}  // namespace
