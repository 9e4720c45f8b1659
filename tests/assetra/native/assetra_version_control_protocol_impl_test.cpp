#include "assetra/native/assetra_version_control_protocol_impl.h"

#include <gtest/gtest.h>

#include <string>

#include "assetra/core/model/assetra_app_info.h"
#include "assetra/native/assetra_c_api.h"
#include "tests/assetra/native/c_log_sink.h"

namespace {

using assetra::testing::CLogSink;

std::string seen;

int32_t refuseBelowFive(const AssetraAppInfoC* appInfo, const char* resId) {
  seen = appInfo == nullptr ? std::string("null") + " " + resId
                            : std::string(appInfo->appId) + "/" + appInfo->appKey + "/" +
                                  appInfo->env + "/" + std::to_string(appInfo->target) + " " +
                                  resId;
  return 5;
}

TEST(AssetraVersionControlProtocolImplTest, AsksTheDelegateOrAnswersNoLimit) {
  AssetraVersionControlProtocolImpl bridge;
  const auto identity = std::make_shared<AssetraAppInfo>("app", "key", AssetraTargetApp, "test",
                                                         "", nullptr);
  struct Row {
    AssetraGetMinVersionDelegate delegate;
    std::shared_ptr<AssetraAppInfo> appInfo;
    int expected;
    std::string seen;
    std::string line;
  };
  for (const Row& row : std::initializer_list<Row>{
           {nullptr, identity, -1, "", "AssetraVersionControlProtocolImpl:minVersionWithAppInfo:r1 minVer:-1"},
           {&refuseBelowFive, identity, 5, "app/key/test/1 r1",
            "AssetraVersionControlProtocolImpl:minVersionWithAppInfo:r1 minVer:5"},
           {&refuseBelowFive, nullptr, 5, "null r1",
            "AssetraVersionControlProtocolImpl:minVersionWithAppInfo:r1 minVer:5"}}) {
    CLogSink sink;
    seen.clear();
    setGetMinVersionDelegate(row.delegate);
    EXPECT_EQ(bridge.minVersionWithAppInfo(row.appInfo, "r1"), row.expected);
    EXPECT_EQ(seen, row.seen);
    EXPECT_EQ(sink.Lines(), (std::vector<CLogSink::Line>{{1, row.line}}));
  }
  setGetMinVersionDelegate(nullptr);
}

}  // namespace
