// The mediators' forwarding and their fallbacks without an injected object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/mediator/assetra_auto_unzip_mediator.h"
#include "assetra/core/mediator/assetra_download_mediator.h"
#include "assetra/core/mediator/assetra_file_mediator.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/mediator/assetra_kv_storage_mediator.h"
#include "assetra/core/mediator/assetra_log_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/assetra_version_control_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "tests/support/assetra_mocks.h"

namespace {

using namespace assetra::testing;
using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

template <typename F>
std::string runtimeErrorText(F&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

TEST(AssetraLogMediatorTest, ForwardsFinishedLinesWithTheTag) {
  auto logger = std::make_shared<StrictMock<MockLogProtocol>>();
  EXPECT_CALL(*logger, log(VANTLogLevelWarn, "[Assetra]", ::testing::StrEq("unit.cpp"),
                           ::testing::StrEq("Unit::op"), 42, "a finished line"));
  AssetraLogMediator mediator(logger);
  mediator.log(3, "unit.cpp", 42, "Unit::op", "a finished line");
  mediator.log(3, "unit.cpp", 43, "Unit::op", "");  // dropped: empty message

  // Without a logger, or with one that throws, the line is lost quietly.
  AssetraLogMediator empty(nullptr);
  empty.log(2, "f", 1, "g", "dropped");
  auto throwing = std::make_shared<MockLogProtocol>();
  EXPECT_CALL(*throwing, log(_, _, _, _, _, _)).WillOnce([] { throw std::runtime_error("x"); });
  AssetraLogMediator failing(throwing);
  failing.log(2, "f", 1, "g", "lost");
}

TEST(AssetraFileMediatorTest, UnzipsThroughTheHostOrFails) {
  auto file = std::make_shared<StrictMock<MockFileProtocol>>();
  auto failure = AssetraError::errorWithCode(7, "bad zip");
  EXPECT_CALL(*file, unzipFileAtPath("/a.zip", "/dest", true, "")).WillOnce(Return(failure));
  EXPECT_EQ(AssetraFileMediator(file).unzipFileAtPath("/a.zip", "/dest"), failure);

  auto error = AssetraFileMediator(nullptr).unzipFileAtPath("/a.zip", "/dest");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "AssetraUnzipErrorDomain");
  EXPECT_EQ(error->code(), -1);
  EXPECT_EQ(error->userInfo().at("LocalizedDescription"), "注入类未实现KNFileProtocol必要方法");
}

TEST(AssetraKVStorageFactoryMediatorTest, InitialisesTheRootAtOnceAndWrapsStores) {
  auto factory = std::make_shared<StrictMock<MockKVStorageFactory>>();
  auto store = std::make_shared<StrictMock<MockKVStorage>>();
  EXPECT_CALL(*factory, initializeKVStorage("/kv"));
  AssetraKVStorageFactoryMediator mediator(factory, "/kv", true);

  EXPECT_CALL(*factory, createKVStorageWithName("app_task", true)).WillOnce(Return(store));
  auto wrapped = mediator.createKVStorageWithName("app_task");
  auto record = std::make_shared<AssetraConfigItem>();
  EXPECT_CALL(*store, allKeys()).WillOnce(Return(std::vector<std::string>{"k"}));
  EXPECT_CALL(*store, removeValueForKey("k"));
  EXPECT_CALL(*store, setObject(record, "k")).WillOnce(Return(true));
  EXPECT_CALL(*store, objectForKey("k")).WillOnce(Return(record));
  EXPECT_CALL(*store, clearAll());
  EXPECT_CALL(*store, sync());
  EXPECT_CALL(*store, setUpdateCallback(_));
  EXPECT_EQ(wrapped->allKeys(), std::vector<std::string>{"k"});
  wrapped->removeValueForKey("k");
  EXPECT_TRUE(wrapped->setObject(record, "k"));
  EXPECT_EQ(wrapped->objectForKey("k"), record);
  wrapped->clearAll();
  wrapped->sync();
  wrapped->setUpdateCallback([] {});

  // An empty root is still handed over; an empty store fails on use.
  EXPECT_CALL(*factory, initializeKVStorage(""));
  AssetraKVStorageFactoryMediator emptyRoot(factory, "", false);
  EXPECT_CALL(*factory, createKVStorageWithName("none", false)).WillOnce(Return(nullptr));
  auto none = emptyRoot.createKVStorageWithName("none");
  EXPECT_EQ(runtimeErrorText([&] { none->sync(); }),
            "注入类未实现AssetraKVStorageProtocol必要方法");
}

TEST(AssetraKVStorageFactoryMediatorTest, ConstructionThrowsWithoutAFactory) {
  EXPECT_EQ(runtimeErrorText([] { AssetraKVStorageFactoryMediator(nullptr, "/kv", false); }),
            "注入类未实现VANTKVStorageFactoryProtocol必要方法");
}

TEST(AssetraDownloadMediatorTest, ForwardsOrStartsNothing) {
  auto download = std::make_shared<StrictMock<MockDownloadProtocol>>();
  auto task = std::make_shared<MockDownloadTask>();
  EXPECT_CALL(*download, networkStatus()).WillOnce(Return(VANTNetworkStatusReachableViaWiFi));
  EXPECT_CALL(*download, downloadWithUrl("u", "p", VANTDownloadPriorityHigh, _, _))
      .WillOnce([&](auto&, auto&, auto, VANTDownloadProgress progress,
                    VANTDownloadCompletion completion) {
        progress(1, 2);
        completion(0, nullptr);
        return task;
      });
  AssetraDownloadMediator mediator(download);
  EXPECT_EQ(mediator.networkStatus(), VANTNetworkStatusReachableViaWiFi);
  int progressCalls = 0;
  int completions = 0;
  EXPECT_EQ(mediator.downloadWithUrl(
                "u", "p", VANTDownloadPriorityHigh, [&](int, int) { ++progressCalls; },
                [&](int, std::shared_ptr<AssetraError>) { ++completions; }),
            task);
  EXPECT_EQ(progressCalls, 1);
  EXPECT_EQ(completions, 1);

  AssetraDownloadMediator empty(nullptr);
  EXPECT_EQ(empty.networkStatus(), 10);
  EXPECT_EQ(empty.downloadWithUrl(
                "u", "p", VANTDownloadPriorityDefault, [&](int, int) { ++progressCalls; },
                [&](int, std::shared_ptr<AssetraError>) { ++completions; }),
            nullptr);
  EXPECT_EQ(progressCalls, 1) << "no callback without a downloader";
  EXPECT_EQ(completions, 1);
}

TEST(AssetraVersionControlMediatorTest, AsksTheHostOrAnswersMinusOne) {
  auto info = std::make_shared<AssetraAppInfo>("A", "k", AssetraTargetApp, "test", "", nullptr);
  auto control = std::make_shared<StrictMock<MockVersionControl>>();
  EXPECT_CALL(*control, minVersionWithAppInfo(info, "res")).WillOnce(Return(7));
  EXPECT_EQ(AssetraVersionControlMediator(control).minVersionWithAppInfo(info, "res"), 7);
  EXPECT_EQ(AssetraVersionControlMediator(nullptr).minVersionWithAppInfo(info, "res"), -1);
}

TEST(AssetraAutoUnzipMediatorTest, DecidesFromTheSwitchTheHostAndTheExtension) {
  const struct {
    const char* url;
    int noNeedUnZip;
    int injected;  // -1: nothing injected; otherwise the host's answer
    bool unzip;
  } cases[] = {
      {"https://h/a.zip", 0, -1, true},
      {"https://h/a.ZIP", 0, -1, true},
      {"https://h/a.7z", 0, 0, true},  // the extension overrules the host
      {"https://h/a.zip?sig=1", 0, -1, true},
      {"https://h/a.tar.gz", 0, -1, false},
      {"https://h/a.tar.gz", 0, 1, true},
      {"https://h/pkg", 0, -1, false},
      {"https://h/a.zip", 1, 1, false},  // the switch wins, the host is not asked
  };
  auto info = std::make_shared<AssetraAppInfo>("A", "k", AssetraTargetApp, "test", "", nullptr);
  for (const auto& c : cases) {
    auto model = std::make_shared<AssetraModel>();
    model->downloadUrl = c.url;
    model->noNeedUnZip = c.noNeedUnZip;
    std::shared_ptr<StrictMock<MockAutoUnzip>> host;
    if (c.injected >= 0) {
      host = std::make_shared<StrictMock<MockAutoUnzip>>();
      if (c.noNeedUnZip == 0) {
        EXPECT_CALL(*host, needUnzip(info, std::shared_ptr<AssetraModel>(model)))
            .WillOnce(Return(c.injected == 1));
      }
    }
    EXPECT_EQ(AssetraAutoUnzipMediator(host).needUnzip(info, model), c.unzip) << c.url;
    EXPECT_EQ(model->downloadUrl, c.url);
  }
}

TEST(AssetraMediatorCenterTest, BuildsEveryMediatorOrThrowsWithoutAFactory) {
  AssetraDependProtocol depends;
  auto factory = std::make_shared<StrictMock<MockKVStorageFactory>>();
  EXPECT_CALL(*factory, initializeKVStorage("/kv"));
  depends.kvStorageFactoryProtocol = factory;
  AssetraMediatorCenter center(depends, "/res", "/kv", false);
  EXPECT_NE(center.logMediator(), nullptr);
  EXPECT_NE(center.fileMediator(), nullptr);
  EXPECT_NE(center.kvStorageFactoryMediator(), nullptr);
  EXPECT_NE(center.downloadMediator(), nullptr);
  EXPECT_NE(center.threadMediator(), nullptr);
  EXPECT_NE(center.versionControlMediator(), nullptr);
  EXPECT_NE(center.downloadStorageMediator(), nullptr);
  EXPECT_NE(center.autoUnzipMediator(), nullptr);

  EXPECT_EQ(runtimeErrorText([] {
              AssetraMediatorCenter missing(AssetraDependProtocol(), "/res", "/kv", false);
            }),
            "注入类未实现VANTKVStorageFactoryProtocol必要方法");
}

}  // namespace
