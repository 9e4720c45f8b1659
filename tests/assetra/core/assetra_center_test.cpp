#include "assetra/core/assetra_center.h"

#include <gtest/gtest.h>

#include "assetra/core/assetra_log.h"
#include "assetra/core/model/assetra_param.h"

namespace {

TEST(AssetraCenterTest, IsOneObjectPerProcess) {
  auto center = AssetraCenter::sharedInstance();
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(AssetraCenter::sharedInstance(), center);
}

TEST(AssetraCenterTest, InitSDKStoresTheRecordAndMarksTheCentre) {
  auto center = AssetraCenter::sharedInstance();
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(center->param(), nullptr);
  // Dropped: there is no record yet.
  ASSETRA_LOG(2, "AssetraCenterTest", "before initSDK");

  auto param = std::make_shared<AssetraParam>();
  center->initSDK(param);
  EXPECT_TRUE(center->isInitialized());
  EXPECT_EQ(center->param(), param);

  auto other = std::make_shared<AssetraParam>();
  center->initSDK(other);
  EXPECT_EQ(center->param(), other) << "a second record replaces the first";
}

}  // namespace
