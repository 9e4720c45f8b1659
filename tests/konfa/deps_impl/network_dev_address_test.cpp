// The default build's own addresses and CA bundle, untouched: the local
// service on the build's fixed development ports, reached over verified
// TLS in every host environment.
#include <gtest/gtest.h>

#include "konfa/deps_impl/network_impl.h"
#include "tests/konfa/deps_impl/network_test_callback.h"
#include "tests/support/config_service.h"
#include "tests/support/pull_envelope.h"

namespace konfa {
namespace {

TEST(NetworkDevAddressTest, DefaultBuildReachesTheLocalServiceInEveryEnvironment) {
  ka::testing::TempDir dir;
  const std::string config = dir.Join("service.json");
  ka::testing::WriteServiceConfig(config, ka::testing::SampleServiceConfig());
  ka::testing::ConfigServiceOptions options;
  options.config_path = config;
  options.ports = ka::testing::DevServicePorts();
  options.bind_retry_ms = 30000;  // another build's test may still hold a port
  ka::testing::ConfigService service(options);

  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  const KNHostEnvironment environments[] = {KN_HOST_ENV_PRODUCTION, KN_HOST_ENV_TEST,
                                            KN_HOST_ENV_PRE_RELEASE};
  for (size_t i = 0; i < std::size(environments); ++i) {
    const ka::testing::SealedPull sealed = ka::testing::SealPull(ka::testing::TestPull().ToJson());
    network->Request(environments[i], 1, {{"content-type", "application/json"}}, {},
                     sealed.envelope, sealed.key, callback);
    ASSERT_TRUE(callback->WaitForAnswers(i + 1));
    const auto answer = callback->Answers()[i];
    ASSERT_TRUE(answer.success) << "environment " << environments[i] << " code " << answer.code;
    EXPECT_EQ(ka::testing::OpenAnswer(answer.body, sealed.key).ret_code, 0);
  }
  EXPECT_EQ(service.Requests().size(), 3u);
  network.reset();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
}

}  // namespace
}  // namespace konfa
