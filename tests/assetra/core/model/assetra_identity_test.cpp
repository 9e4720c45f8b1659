// The identity, error and parameter records.
#include <gtest/gtest.h>

#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/support/assetra_mocks.h"

namespace {

using assetra::testing::MockDownloadProtocol;
using assetra::testing::MockFileProtocol;
using assetra::testing::MockKVStorageFactory;

TEST(AssetraAppInfoTest, NamesTheInstanceAndItsFolder) {
  // An empty suffix leaves out its separator as well: "A_app_test" against "A_common_test_S". The
  // last row uses a target value of 7, which is named "common" just like the common target.
  const struct {
    AssetraTarget target;
    const char* env;
    const char* suffix;
    const char* identifier;
    const char* storagePath;
    const char* description;
  } cases[] = {
      {AssetraTargetApp, "test", "", "A_app_test", "A/app/test", "appId=A_target=app_env=test"},
      {AssetraTargetCommon, "test", "S", "A_common_test_S", "A/common/test/S",
       "appId=A_target=common_env=test"},
      {static_cast<AssetraTarget>(7), "online", "", "A_common_online", "A/common/online",
       "appId=A_target=common_env=online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    AssetraAppInfo info("A", "secret-app-key", c.target, c.env, c.suffix,
                        std::make_shared<AssetraExtraParam>("extra"));
    EXPECT_EQ(info.identifier(), c.identifier);
    EXPECT_EQ(info.storagePath(), c.storagePath);
    EXPECT_EQ(info.description(), c.description);
    // The application key given above contains "secret", so finding that word would mean the key
    // had leaked into a text meant for display.
    EXPECT_EQ(info.description().find("secret"), std::string::npos);
    // The extra parameter stays out of the identifier, so it does not take part in naming the
    // instance.
    EXPECT_EQ(info.identifier().find("extra"), std::string::npos);
  }
}

// The builders store their text under different keys, "message" for a bare code and
// "LocalizedDescription" for the described form. localizedDescription() has to find it under
// either one. The builder that takes a bare code also supplies the default domain.
TEST(AssetraErrorTest, BuildersFillDomainCodeAndText) {
  auto error = AssetraError::errorWithCode(1009, "Invalid res id");
  EXPECT_EQ(error->domain(), "AssetraErrorDomain");
  EXPECT_EQ(error->code(), 1009);
  EXPECT_EQ(error->userInfo(), (AssetraError::UserInfo{{"message", "Invalid res id"}}));
  EXPECT_EQ(error->localizedDescription(), "Invalid res id");

  std::shared_ptr<AssetraError> local(AssetraError::errorWithDomain(
      "AssetraLocalResErrorDomain", 2006, {{"LocalizedDescription", "md5 wrong"}}));
  EXPECT_EQ(local->domain(), "AssetraLocalResErrorDomain");
  EXPECT_EQ(local->code(), 2006);
  EXPECT_EQ(local->localizedDescription(), "md5 wrong");

  auto described = AssetraError::withDescription("com.assetra.error.file", 4, "exists: a");
  EXPECT_EQ(described->domain(), "com.assetra.error.file");
  EXPECT_EQ(described->code(), 4);
  EXPECT_EQ(described->userInfo(),
            (AssetraError::UserInfo{{"LocalizedDescription", "exists: a"}}));

  // With neither of the known keys present the description is empty, and the unrelated entry is
  // not used in its place.
  AssetraError plain("d", 1, {{"other", "x"}});
  EXPECT_EQ(plain.localizedDescription(), "");
  // The copy is read before it is moved from. After the move, only the new object is looked at.
  AssetraError copy = *local;
  EXPECT_EQ(copy.localizedDescription(), "md5 wrong");
  AssetraError moved = std::move(copy);
  EXPECT_EQ(moved.code(), 2006);
}

TEST(AssetraParamTest, DefaultsMatchTheConfigurationClientSettings) {
  AssetraParam param;
  EXPECT_EQ(param.startFlags, 3);
  EXPECT_EQ(param.updateInterval, 14400);
  EXPECT_EQ(param.platform, -1);
  EXPECT_EQ(param.hostEnvironment, 0);
  EXPECT_FALSE(param.isMultiProcess);
  EXPECT_EQ(param.mediatorCenter.load(), nullptr);
}

// A single parameter object is filled step by step, so the test fixes the order of the checks as
// well as their texts.
TEST(AssetraParamTest, CheckValidNamesTheFirstMissingSetting) {
  AssetraParam param;
  // Each row supplies what the row before it reported missing and expects the next complaint. Once
  // appVersion is "1.0", for example, the message moves on to lumid. Rows therefore cannot be
  // reordered or run alone.
  const struct {
    std::function<void(AssetraParam&)> fill;
    const char* message;
  } steps[] = {
      {[](AssetraParam&) {}, "外部配置错误：未设置appVersion"},
      {[](AssetraParam& p) { p.appVersion = "1.0"; }, "外部配置错误：未设置lumid"},
      {[](AssetraParam& p) { p.lumid = "device"; }, "外部配置错误：未设置deviceType"},
      {[](AssetraParam& p) { p.deviceType = "pc"; }, "外部配置错误：未设置systemVersion"},
      {[](AssetraParam& p) { p.systemVersion = "10"; },
       "外部配置错误：未注入VANTKVStorageFactoryProtocol"},
      {[](AssetraParam& p) {
         p.depends.kvStorageFactoryProtocol = std::make_shared<MockKVStorageFactory>();
       },
       "外部配置错误：未注入VANTFileProtocol"},
      {[](AssetraParam& p) { p.depends.fileProtocol = std::make_shared<MockFileProtocol>(); },
       "外部配置错误：未注入VANTDownloadProtocol"},
  };
  for (const auto& step : steps) {
    step.fill(param);
    auto error = param.checkValid();
    // Null means valid, so the test must stop here before the error is dereferenced.
    ASSERT_NE(error, nullptr) << step.message;
    // All the missing settings share this code, so the message alone tells them apart.
    EXPECT_EQ(error->code(), 10002);
    EXPECT_EQ(error->domain(), "AssetraErrorDomain");
    EXPECT_EQ(error->localizedDescription(), step.message);
  }
  param.depends.downloadProtocol = std::make_shared<MockDownloadProtocol>();
  EXPECT_EQ(param.checkValid(), nullptr) << "the optional slots are not tested";
}

TEST(AssetraParamTest, CopiesShareTheDependencies) {
  AssetraParam param;
  param.appVersion = "2.0";
  param.customProperties = {{"k", "v"}};
  param.depends.downloadProtocol = std::make_shared<MockDownloadProtocol>();
  AssetraParam copy(param);
  AssetraParam assigned;
  assigned = param;
  // Comparing the pointers shows that both copies refer to the same dependency object, not to a
  // duplicate of it.
  for (AssetraParam* p : {&copy, &assigned}) {
    EXPECT_EQ(p->appVersion, "2.0");
    EXPECT_EQ(p->customProperties, param.customProperties);
    EXPECT_EQ(p->depends.downloadProtocol, param.depends.downloadProtocol);
  }
  // Moving comes after the loop, which still points at this copy.
  AssetraParam moved(std::move(copy));
  EXPECT_EQ(moved.depends.downloadProtocol, param.depends.downloadProtocol);
}

}  // namespace
