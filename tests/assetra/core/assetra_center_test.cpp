#include "assetra/core/assetra_center.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "assetra/core/assetra_log.h"
#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_mocks.h"

// Each test runs in its own process (one centre per process), so each
// starts from a centre that was never initialised.
namespace {

using assetra::testing::AssetraCaptureLog;
using assetra::testing::InstallCaptureLog;
using assetra::testing::MockDownloadProtocol;
using assetra::testing::NullKVStorageFactory;
using ::testing::_;
using ::testing::Return;

TEST(AssetraCenterTest, IsOneObjectPerProcess) {
  auto center = AssetraCenter::sharedInstance();
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(AssetraCenter::sharedInstance(), center);
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(center->param(), nullptr);
  // Dropped without a record, and without an error.
  ASSETRA_LOG(2, "AssetraCenterTest", "before initSDK");
}

TEST(AssetraCenterTest, InitSDKBuildsTheMediatorsAndRoutesTheLog) {
  auto center = AssetraCenter::sharedInstance();
  auto first = std::make_shared<AssetraCaptureLog>();
  auto param = std::make_shared<AssetraParam>();
  param->depends.logProtocol = first;
  param->depends.kvStorageFactoryProtocol = std::make_shared<NullKVStorageFactory>();
  center->initSDK(param);
  EXPECT_TRUE(center->isInitialized());
  ASSERT_NE(center->param(), nullptr);
  EXPECT_NE(center->param()->mediatorCenter.load(), nullptr);
  // The default record lacks the required texts: initSDK says so, and goes on.
  EXPECT_TRUE(first->Contains("外部配置错误：未设置appVersion")) << first->Text();

  ASSETRA_LOG(2, "AssetraCenterTest::op", "after initSDK");
  const auto lines = first->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, 2);
  EXPECT_EQ(lines.back().tag, "[Assetra]");
  EXPECT_EQ(lines.back().function, "AssetraCenterTest::op");
  EXPECT_NE(lines.back().file.find("assetra_center_test.cpp"), std::string::npos);
  EXPECT_EQ(lines.back().message, "after initSDK");

  // A second record takes over the route.
  std::shared_ptr<AssetraCaptureLog> second = InstallCaptureLog();
  ASSETRA_LOG(3, "AssetraCenterTest::op", "to the second");
  EXPECT_TRUE(second->Contains("to the second"));
  EXPECT_FALSE(first->Contains("to the second"));

  // Once the record's mediator centre is released, lines are dropped.
  center->param()->mediatorCenter.store(nullptr);
  ASSETRA_LOG(3, "AssetraCenterTest::op", "after release");
  EXPECT_FALSE(second->Contains("after release"));
}

TEST(AssetraCenterTest, InitSDKThrowsAfterStoringARecordWithoutKeyValueFactory) {
  auto center = AssetraCenter::sharedInstance();
  auto param = std::make_shared<AssetraParam>();
  auto log = std::make_shared<AssetraCaptureLog>();
  param->depends.logProtocol = log;
  EXPECT_THROW(center->initSDK(param), std::runtime_error);
  EXPECT_EQ(center->param(), param);
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(param->mediatorCenter.load(), nullptr);
  ASSETRA_LOG(2, "AssetraCenterTest", "no mediators");
  EXPECT_FALSE(log->Contains("no mediators"));
}

TEST(AssetraCenterTest, InitSDKHandsTheRecordToTheFileDownloader) {
  auto download = std::make_shared<MockDownloadProtocol>();
  EXPECT_CALL(*download, downloadWithUrl("https://h/a.zip", "/tmp/a.zip", _, _, _))
      .WillOnce([](auto&, auto&, auto, auto, VANTDownloadCompletion completion) {
        completion(0, nullptr);
        return nullptr;
      });
  InstallCaptureLog([&](AssetraParam& p) { p.depends.downloadProtocol = download; });
  int code = -1;
  AssetraFileDownloader::sharedInstance()->downloadWithUrl(
      "https://h/a.zip", "/tmp/a.zip", VANTDownloadPriorityDefault, nullptr,
      [&](int c, std::shared_ptr<AssetraError>) { code = c; });
  EXPECT_EQ(code, 0);
}

}  // namespace
