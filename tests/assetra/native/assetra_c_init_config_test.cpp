#include "assetra/native/assetra_c_init_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "assetra/native/assetra_version_control_protocol_impl.h"
#include "tests/assetra/native/c_log_sink.h"

namespace {

using assetra::testing::CLogSink;

TEST(AssetraCInitConfigTest, MapsHostEnvironmentAndPlatform) {
  struct Row {
    int32_t given;
    int32_t hostEnvironment;
    int32_t platform;
  };
  for (const Row& row : std::initializer_list<Row>{
           {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 0, 5}, {-1, 0, -1}, {13, 0, 13},
           {14, 0, -1}, {-2, 0, -1}, {INT32_MIN, 0, -1}, {INT32_MAX, 0, -1}}) {
    EXPECT_EQ(AssetraCInitConfig::hostEnvironment(row.given), row.hostEnvironment) << row.given;
    EXPECT_EQ(AssetraCInitConfig::platform(row.given), row.platform) << row.given;
  }
}

TEST(AssetraCInitConfigTest, CopiesEveryFieldIntoTheParameters) {
  AssetraInitConfigC config{};
  config.appVersion = "1.2.3";
  config.lumid = "device-1";
  config.deviceType = "pc";
  config.systemVersion = "12";
  config.resourceRootPath = "/res";
  config.kvRootPath = "/kv";
  config.reservedText = "extra";
  // A host may write any non-zero byte for true.
  const unsigned char two = 2;
  std::memcpy(&config.isDebugPackage, &two, 1);
  std::memcpy(&config.isMainProcess, &two, 1);
  config.isMultiProcess = true;
  config.hostEnvironment = 5;
  config.platform = 14;
  config.startFlags = 11;
  config.updateInterval = 60;

  AssetraParam param;
  AssetraCInitConfig::copyAppInfo(config, param);
  AssetraCInitConfig::copyRequired(config, param);
  AssetraCInitConfig::copyOptional(config, param);
  EXPECT_EQ(param.appVersion, "1.2.3");
  EXPECT_EQ(param.lumid, "device-1");
  EXPECT_EQ(param.deviceType, "pc");
  EXPECT_EQ(param.systemVersion, "12");
  EXPECT_TRUE(param.isDebugPackage);
  EXPECT_EQ(param.resourceRootPath, "/res");
  EXPECT_EQ(param.kvRootPath, "/kv");
  EXPECT_EQ(param.extraRootPath, "extra");
  EXPECT_TRUE(param.isMultiProcess);
  EXPECT_TRUE(param.allowColdLaunchClean);
  EXPECT_EQ(param.hostEnvironment, 0);
  EXPECT_EQ(param.platform, -1);
  EXPECT_EQ(param.startFlags, 11);
  EXPECT_EQ(param.updateInterval, 60);

  // NULL texts read as empty, zero bytes as false; the rest of the
  // record keeps its defaults.
  AssetraInitConfigC empty{};
  AssetraParam cleared;
  cleared.appVersion = "old";
  cleared.isDebugPackage = true;
  AssetraCInitConfig::copyAppInfo(empty, cleared);
  AssetraCInitConfig::copyRequired(empty, cleared);
  AssetraCInitConfig::copyOptional(empty, cleared);
  EXPECT_EQ(cleared.appVersion, "");
  EXPECT_EQ(cleared.kvRootPath, "");
  EXPECT_FALSE(cleared.isDebugPackage);
  EXPECT_FALSE(cleared.allowColdLaunchClean);
  EXPECT_EQ(cleared.startFlags, 0);
  EXPECT_EQ(cleared.updateInterval, 0);
  EXPECT_FALSE(cleared.useBatchLoadContext);
  EXPECT_TRUE(cleared.customProperties.empty());
}

TEST(AssetraCInitConfigTest, DefaultDependsAreTheSharedDefaultsAndANewVersionBridge) {
  CLogSink sink;
  const AssetraDependProtocol first = AssetraCInitConfig::defaultDepends();
  const AssetraDependProtocol second = AssetraCInitConfig::defaultDepends();
  EXPECT_EQ(first.kvStorageFactoryProtocol, AssetraTesselFactoryImpl::sharedInstance());
  EXPECT_EQ(first.downloadProtocol, AssetraDownloadImpl::sharedInstance());
  EXPECT_EQ(first.fileProtocol, AssetraFileImpl::sharedInstance());
  EXPECT_EQ(first.logProtocol, AssetraLoggerImpl::sharedInstance());
  ASSERT_NE(std::dynamic_pointer_cast<AssetraVersionControlProtocolImpl>(
                first.versionControlProtocol),
            nullptr);
  EXPECT_NE(first.versionControlProtocol, second.versionControlProtocol);
  EXPECT_EQ(first.threadPoolProtocol, nullptr);
  EXPECT_EQ(first.downloadStorageProtocol, nullptr);
  EXPECT_EQ(first.autoUnzipProtocol, nullptr);

  // The default logger now hands every line, Verbose included, to the
  // host's sink.
  sink.Clear();
  AssetraLoggerImpl::sharedInstance()->log(VANTLogLevelVerbose, "[T]", "f.cpp", "fn", 7, "hello");
  const auto lines = sink.Lines();
  ASSERT_EQ(lines.size(), 1u) << sink.Text();
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].text,
            AssetraLoggerImpl::sharedInstance()->createLogEntry(VANTLogLevelVerbose, "[T]",
                                                                "f.cpp", "fn", 7, "hello"));
}

}  // namespace
