#include "assetra/native/global_assetra_res_refresh_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetra/core/model/assetra_model.h"
#include "assetra/native/assetra_c_api.h"
#include "tests/assetra/native/c_log_sink.h"

namespace {

using assetra::testing::CLogSink;

// What the C callbacks saw, as text.
std::vector<std::string> calls;

void onFirstLoaded(const char* resId, const AssetraModelC* model) {
  calls.push_back(std::string("first ") + resId + " " + model->id + " v" +
                  std::to_string(model->version));
}

void onRefreshed(const char* resId, const AssetraModelC* model) {
  calls.push_back(std::string("refreshed ") + resId + " " + model->id);
}

void onPullAll(const AssetraModelDictC* models) {
  std::string line = "all";
  for (int32_t i = 0; i < models->count; ++i) {
    line += std::string(" ") + models->pairs[i].resId + ":" +
            std::to_string(models->pairs[i].model->errorCode);
  }
  calls.push_back(line);
}

void onDeleted(const AssetraStringArrayC* ids) {
  std::string line = "deleted";
  for (int32_t i = 0; i < ids->count; ++i) line += std::string(" ") + ids->items[i];
  calls.push_back(line);
}

std::shared_ptr<AssetraModel> model(const std::string& id, int version) {
  auto result = std::make_shared<AssetraModel>();
  result->id = id;
  result->version = version;
  return result;
}

void setAll(bool set) {
  setOnResFirstLoaded(set ? &onFirstLoaded : nullptr);
  setOnResRefreshed(set ? &onRefreshed : nullptr);
  setOnResConfigInfoPullTypeAllFinished(set ? &onPullAll : nullptr);
  setOnConfigDeleted(set ? &onDeleted : nullptr);
}

TEST(GlobalAssetraResRefreshListenerTest, LogsEveryEventAndCallsOnlySetSlotsWithAModel) {
  struct Row {
    const char* event;
    bool slotsSet;
    bool withModel;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"onResFirstLoaded", true, true, {"first r1 r1 v3"}},
      {"onResFirstLoaded", true, false, {}},
      {"onResFirstLoaded", false, true, {}},
      {"onResRefreshed", true, true, {"refreshed r1 r1"}},
      {"onResRefreshed", true, false, {}},
      {"onResRefreshed", false, true, {}},
      // An empty model in the map is the 90002 record; keys in byte order.
      {"onResConfigInfoPullTypeAllFinished", true, true, {"all B:0 a:0 x:90002"}},
      {"onResConfigInfoPullTypeAllFinished", false, true, {}},
      {"onConfigDeleted", true, true, {"deleted z a"}},
      {"onConfigDeleted", false, true, {}},
  };
  GlobalAssetraResRefreshListener listener;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.event) + (row.slotsSet ? " set" : " unset") +
                 (row.withModel ? " model" : " none"));
    CLogSink sink;
    calls.clear();
    setAll(row.slotsSet);
    const std::string event = row.event;
    const auto one = row.withModel ? model("r1", 3) : nullptr;
    if (event == "onResFirstLoaded") listener.onResFirstLoaded("r1", one);
    if (event == "onResRefreshed") listener.onResRefreshed("r1", one);
    if (event == "onResConfigInfoPullTypeAllFinished") {
      listener.onResConfigInfoPullTypeAllFinished(
          {{"a", model("a", 1)}, {"B", model("B", 2)}, {"x", nullptr}});
    }
    if (event == "onConfigDeleted") listener.onConfigDeleted({"z", "a"});
    EXPECT_EQ(calls, row.expected);
    EXPECT_EQ(sink.Lines(),
              (std::vector<CLogSink::Line>{{1, "GlobalAssetraResRefreshListener:" + event}}));
  }
  setAll(false);
}

}  // namespace
