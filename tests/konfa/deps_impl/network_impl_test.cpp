/*
 * Checks NetworkImpl against a local TLS service: round trips, which answers count as success,
 * which servers are refused, and what becomes of requests whose network is cancelled or destroyed.
 * A test starts the service, which points the base addresses at it, sends a sealed pull and waits
 * for the answer on a RecordingCallback. Faults are ordered either inside one pull or for the
 * whole service through its config file. Requests run on their own threads, so teardown waits
 * until none is left.
 */
#include "konfa/deps_impl/network_impl.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <stdexcept>

#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/network_settings.h"
#include "konfa_network_settings.h"
#include "tests/konfa/deps_impl/network_test_callback.h"
#include "tests/support/capture_log.h"
#include "tests/support/config_service.h"
#include "tests/support/pull_envelope.h"

namespace konfa {
namespace {

using ka::testing::ConfigService;
using ka::testing::ConfigServiceOptions;
using ka::testing::OpenAnswer;
using ka::testing::SealPull;
using ka::testing::TestPull;
using Answer = testing::RecordingCallback::Answer;

const std::map<std::string, std::string> kJsonHeader = {{"content-type", "application/json"}};
constexpr auto kPromptly = std::chrono::seconds(10);  // far below every stall

class NetworkImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_path_ = dir_.Join("service.json");
    ka::testing::WriteServiceConfig(config_path_, ka::testing::SampleServiceConfig());
  }

  void TearDown() override {
    // Must come before the wait below: a stalled request may end only when the service lets it go.
    // service_ is null in tests that never started one.
    if (service_) service_->ReleaseStalls();
    EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "network threads left behind";
    SetLogDelegate({});
  }

  // May be called again within a test, which destroys the previous service and ends the life of
  // the reference returned for it. Request threads of the earlier service should be idle by then.
  ConfigService& StartService(ConfigServiceOptions options = {}) {
    options.config_path = config_path_;
    service_ = std::make_unique<ConfigService>(std::move(options));
    // The new scope is built before the old one is destroyed, and the old one restores the build's
    // settings as it goes. A test that starts a second service therefore has to reset address_
    // first, or the new address would be lost.
    address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
    return *service_;
  }

  // Sets the fault for the service as a whole; a pull that names its own fault overrides it. A
  // handshake stall has to be set this way, because it happens before the service can read a pull.
  void SetFileFault(const std::string& fault) {
    Json::Value config = ka::testing::SampleServiceConfig();
    config["fault"] = fault;
    ka::testing::WriteServiceConfig(config_path_, config);
  }

  // Sends one sealed pull; the test waits for its answer itself.
  static ka::testing::SealedPull SendPull(NetworkImpl& network,
                                          const std::shared_ptr<INetworkCallback>& callback,
                                          const TestPull& pull = TestPull(),
                                          KNHostEnvironment environment = KN_HOST_ENV_PRODUCTION) {
    ka::testing::SealedPull sealed = SealPull(pull.ToJson());
    network.Request(environment, 1, kJsonHeader, {}, sealed.envelope, sealed.key, callback);
    // The caller needs the key inside the sealed pull to open the answer.
    return sealed;
  }

  // One pull, and its one answer.
  static Answer PullOnce(NetworkImpl& network, const TestPull& pull = TestPull(),
                         KNHostEnvironment environment = KN_HOST_ENV_PRODUCTION) {
    // Request takes the callback as a weak pointer, so this owner must live until the answer has
    // arrived.
    auto callback = std::make_shared<testing::RecordingCallback>();
    SendPull(network, callback, pull, environment);
    EXPECT_TRUE(callback->WaitForAnswers(1));
    const auto answers = callback->Answers();
    // After a timeout there is no answer: the failure is already recorded above, and the empty
    // Answer avoids calling front() on an empty list.
    return answers.empty() ? Answer{} : answers.front();
  }

  // Carries the fault inside the pull, so one running service can behave differently for each
  // request.
  static TestPull WithFault(const std::string& fault) {
    TestPull pull;
    pull.custom["service_fault"] = fault;
    return pull;
  }

  // The set ignores order and merges duplicates, so tests compare which keys arrived and not their
  // sequence.
  static std::set<std::string> Keys(const Json::Value& response) {
    std::set<std::string> keys;
    for (const Json::Value& entry : response["configs"]) keys.insert(entry["key"].asString());
    return keys;
  }

  // Members are destroyed in reverse order: first the address override is lifted, then the service
  // stops, and the directory with its config file goes last.
  ka::testing::TempDir dir_;
  std::string config_path_;
  std::unique_ptr<ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
};

TEST_F(NetworkImplTest, PullAndReportRoundTrip) {
  ConfigService& service = StartService();
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();

  const ka::testing::SealedPull sealed = SendPull(*network, callback);
  ASSERT_TRUE(callback->WaitForAnswers(1));
  const Answer pulled = callback->Answers()[0];
  ASSERT_TRUE(pulled.success) << "code " << pulled.code;
  // The key passed to Request comes back with the answer, so the receiver can open the body with
  // it. A report has no key and answers with an empty one, as checked below.
  EXPECT_EQ(pulled.key, sealed.key);
  const ka::testing::OpenedAnswer opened = OpenAnswer(pulled.body, sealed.key);
  EXPECT_EQ(opened.ret_code, 0);
  EXPECT_EQ(Keys(opened.response),
            (std::set<std::string>{"welcome.text", "limit.count", "res.banner", "old.flag"}));
  EXPECT_EQ(opened.response["context"].asString(), "context-1");

  network->ReportRequest(KN_HOST_ENV_PRODUCTION, 1, kJsonHeader, {}, R"({"event_type":1})",
                         callback);
  // The callback keeps its earlier answer, so the report's answer is the second one.
  ASSERT_TRUE(callback->WaitForAnswers(2));
  const Answer reported = callback->Answers()[1];
  ASSERT_TRUE(reported.success);
  EXPECT_EQ(reported.key, "");
  EXPECT_EQ(reported.body, R"({"ret_code":0})");

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"].asString(), "/v3/config/pull");
  EXPECT_EQ(requests[0]["content_type"].asString(), "application/json");
  EXPECT_TRUE(requests[0]["sign_ok"].asBool());
  EXPECT_EQ(requests[0]["outcome"].asString(), "answered");
  EXPECT_EQ(requests[1]["path"].asString(), "/v1/event/report");
  EXPECT_EQ(requests[1]["report"]["event_type"].asInt(), 1);

  // Neither the envelope nor the request key reaches the log.
  EXPECT_TRUE(log->Contains("Async task completed for " + service.BaseUrl()));
  EXPECT_FALSE(log->Contains(sealed.key));
  // The first 40 characters are enough to find an envelope that was logged whole or cut short.
  EXPECT_FALSE(log->Contains(sealed.envelope.substr(0, 40)));
}

TEST_F(NetworkImplTest, AnswersOpenWhateverTheCompression) {
  StartService();
  auto network = std::make_shared<NetworkImpl>();
  struct Case {
    const char* name;
    std::map<std::string, std::string> custom;
  } cases[] = {
      {"zlib", {{"service_compression", "zlib"}}},
      {"gzip", {{"service_compression", "gzip"}}},
      // The whole answer gzipped at the HTTP level: the network decodes it.
      {"http gzip", {{"service_fault", "gzip_encoding"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPull pull;
    pull.custom = c.custom;
    // A new callback for each case, so that the wait for one answer cannot be met by the answer of
    // the case before.
    auto callback = std::make_shared<testing::RecordingCallback>();
    const ka::testing::SealedPull sealed = SendPull(*network, callback, pull);
    ASSERT_TRUE(callback->WaitForAnswers(1));
    const Answer answer = callback->Answers()[0];
    ASSERT_TRUE(answer.success);
    // The sample configuration has 4 keys, so finding 4 means that the answer was decoded,
    // decrypted and unpacked completely.
    EXPECT_EQ(Keys(OpenAnswer(answer.body, sealed.key).response).size(), 4u);
  }
}

// The test is for 200 itself and not for the 2xx range, so 204 is a failure. The body is not
// judged at this level: empty or unreadable text with status 200 is a success, and making sense of
// it is left to the receiver.
TEST_F(NetworkImplTest, OnlyStatus200Succeeds) {
  ConfigService& service = StartService();
  auto network = std::make_shared<NetworkImpl>();
  struct Case {
    const char* fault;
    bool success;
    const char* body;  // for successes: "" empty, "*" any
  } cases[] = {
      {"status:503", false, nullptr},
      {"status:204", false, nullptr},
      {"status:304", false, nullptr},
      {"redirect", false, nullptr},  // 302: never followed
      {"redirect:307", false, nullptr},
      {"empty", true, ""},
      {"garbage", true, "<<this is not a JSON answer>>\xff\xfe"},
      {"slow_body", true, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const Answer answer = PullOnce(*network, WithFault(c.fault));
    ASSERT_EQ(answer.success, c.success) << "code " << answer.code;
    if (!c.success) {
      // The code is 200 for these failures too, whatever the service sent, so a receiver must go
      // by which callback it gets and not by the code.
      EXPECT_EQ(answer.code, 200);
      EXPECT_EQ(answer.message, "");
    } else if (std::string(c.body) != "*") {
      EXPECT_EQ(answer.body, c.body);
    }
  }
  // One request per case: no redirect was followed.
  EXPECT_EQ(service.Requests().size(), std::size(cases));
}

TEST_F(NetworkImplTest, AnswerWithRetCodeStillCarriesItsCipherText) {
  StartService();
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  const ka::testing::SealedPull sealed = SendPull(*network, callback, WithFault("ret_code:7"));
  ASSERT_TRUE(callback->WaitForAnswers(1));
  const ka::testing::OpenedAnswer opened = OpenAnswer(callback->Answers()[0].body, sealed.key);
  // The body is delivered whatever its ret_code says; acting on the 7 is up to the code that opens
  // the answer.
  EXPECT_EQ(opened.ret_code, 7);
  EXPECT_EQ(Keys(opened.response).size(), 4u);
}

TEST_F(NetworkImplTest, ConnectionResetFailsWithoutEndingTheProcess) {
  // The service resets the connection once it has read the request; the
  // network's TLS shutdown then writes into a dead socket (EPIPE), which
  // would end this process if the broken-pipe signal were not blocked.
  ConfigService& service = StartService();
  auto network = std::make_shared<NetworkImpl>();
  for (int i = 0; i < 3; ++i) {
    const Answer answer = PullOnce(*network, WithFault("reset"));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.code, 200);
  }
  // Reaching this line at all shows that no broken-pipe signal ended the process. Three records
  // for three pulls also show that a reset connection is not retried.
  EXPECT_EQ(service.Requests().size(), 3u);
}

TEST_F(NetworkImplTest, RefusesServersItCannotVerify) {
  struct Case {
    const char* name;
    const char* certificate;
    bool system_trust_store;  // no CA bundle: the test CA is unknown
    const char* host;
    bool success;
  } cases[] = {
      {"trusted, by address", "server", false, "127.0.0.1", true},
      {"trusted, by name", "server", false, "localhost", true},
      {"untrusted CA", "untrusted_server", false, "127.0.0.1", false},
      {"certificate for another host", "wrong_host", false, "127.0.0.1", false},
      {"system trust store", "server", true, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigServiceOptions options;
    options.certificate = c.certificate;
    ConfigService& service = StartService(options);
    // TLS checks the certificate against the host in the address, so the case's host replaces the
    // one set by StartService. This has to follow that call, which would otherwise overwrite it.
    NetworkSettings::SetBaseUrl(KN_HOST_ENV_PRODUCTION, "https://" + std::string(c.host) + ":" +
                                                            std::to_string(service.port()));
    if (c.system_trust_store) NetworkSettings::SetCaBundlePath("");
    auto network = std::make_shared<NetworkImpl>();
    const Answer answer = PullOnce(*network);
    EXPECT_EQ(answer.success, c.success) << "code " << answer.code;
    if (!c.success) {
      EXPECT_EQ(answer.code, 200);
    }
    // A refused server must not even see the pull: the certificate is checked before the request
    // is sent, so the failing cases leave no record.
    EXPECT_EQ(service.Requests().size(), c.success ? 1u : 0u);
    address_.reset();  // restores the build's settings
    // The next round replaces the service, so the request threads of this one must have ended
    // first.
    ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  }
}

TEST_F(NetworkImplTest, CancelDuringStallEndsTheRequestWithoutCallback) {
  SetFileFault("stall");  // for 60 s, unless the client goes
  ConfigService& service = StartService();
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  SendPull(*network, callback);
  // Makes sure that the cancel meets a request in flight and not one that has yet to be sent.
  ASSERT_TRUE(service.WaitForRecords(1));  // the request is in, unanswered

  network->CancelRequest();
  // The stall still holds: only the stopped client can end the task.
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle(kPromptly));
  // A cancelled request reports nothing, not even a failure, so a caller must not wait for an
  // answer after CancelRequest.
  EXPECT_TRUE(callback->Answers().empty());

  // The next request revives the network.
  const Answer answer = PullOnce(*network, WithFault("none"));
  // The file still orders a stall; "none" in the pull overrides it, or this request would hang
  // like the first. The success shows that a cancel does not disable the network object for good.
  EXPECT_TRUE(answer.success);
}

TEST_F(NetworkImplTest, CancelDuringTlsHandshakeDoesNotWaitForIt) {
  SetFileFault("handshake_stall");
  ConfigService& service = StartService();
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  SendPull(*network, callback);
  // No pull can have arrived yet, so the test waits for the record of the stalled handshake
  // itself.
  ASSERT_TRUE(service.WaitForRecords(1, "handshake_stall"));

  // Runs on a second thread so that a cancel which blocks shows up as a timeout in the check
  // below.
  auto cancelled = std::async(std::launch::async, [&] { network->CancelRequest(); });
  // Returns while the handshake is still held by the service.
  ASSERT_EQ(cancelled.wait_for(kPromptly), std::future_status::ready);
  service.ReleaseStalls();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
  // Once released, the handshake may still complete, but the cancelled request must stay silent.
  EXPECT_TRUE(callback->Answers().empty());
}

TEST_F(NetworkImplTest, DestroyWithRequestsInFlightCallsNothing) {
  SetFileFault("stall");
  ConfigService& service = StartService();
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  for (int i = 0; i < 3; ++i) SendPull(*network, callback);
  ASSERT_TRUE(service.WaitForRecords(3));

  // Destruction is timed on a second thread: it has to return within kPromptly although the
  // service still holds its stalls, so it cannot be waiting for the request threads.
  auto destroyed = std::async(std::launch::async, [&] { network.reset(); });
  ASSERT_EQ(destroyed.wait_for(kPromptly), std::future_status::ready);
  // Only the latest request's client is stopped; the others end when the
  // service lets them go, and none calls back.
  service.ReleaseStalls();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
  // The callback object is still alive here, so the silence comes from the destroyed network and
  // not from an expired callback.
  EXPECT_TRUE(callback->Answers().empty());
}

TEST_F(NetworkImplTest, MayBeReleasedFromItsOwnTaskThread) {
  StartService();
  auto network = std::make_shared<NetworkImpl>();
  std::weak_ptr<NetworkImpl> watch = network;
  auto callback = std::make_shared<testing::RecordingCallback>();
  // Ownership moves into held so that the callback can drop the last owner. The destructor then
  // runs on the very task thread that is calling back, so it must not wait for that thread to end.
  std::shared_ptr<NetworkImpl> held = std::move(network);
  callback->on_success = [&held] { held.reset(); };  // the last owner goes here
  SendPull(*held, callback);
  ASSERT_TRUE(callback->WaitForAnswers(1));
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
  // Expiry shows that the finished task kept no reference of its own to the network.
  EXPECT_TRUE(watch.expired());
}

TEST_F(NetworkImplTest, ThrowingCallbackStillEndsItsTask) {
  StartService();
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  auto network = std::make_shared<NetworkImpl>();
  auto callback = std::make_shared<testing::RecordingCallback>();
  // This is thrown on a task thread, where an exception leaving the thread function would end the
  // process through std::terminate.
  callback->on_success = [] { throw std::runtime_error("host callback failed"); };
  SendPull(*network, callback);
  // Becoming idle shows that the task was still counted as finished after the throw; otherwise
  // this wait would time out, here and in later tests.
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_TRUE(log->Contains("Exception in callback execution: host callback failed"))
      << log->Text();
  EXPECT_TRUE(log->Contains("Async task completed for"));
}

TEST_F(NetworkImplTest, ExpiredCallbackStartsNothing) {
  auto log = std::make_shared<testing::CaptureLog>();
  auto network = std::make_shared<NetworkImpl>();
  // Set after the network has been built, so the check for an empty log covers just the two calls
  // below.
  SetLogDelegate(log);
  // The temporary is the only owner and dies at the end of this statement, so the pointer has
  // already expired when Request receives it.
  std::weak_ptr<INetworkCallback> gone = std::make_shared<testing::RecordingCallback>();
  network->Request(KN_HOST_ENV_PRODUCTION, 1, kJsonHeader, {}, "{}", "key", gone);
  network->ReportRequest(KN_HOST_ENV_PRODUCTION, 1, kJsonHeader, {}, "{}", gone);
  // Read at once, without waiting: no task may have been started, even for a moment. No service
  // runs in this test either.
  EXPECT_EQ(NetworkTasksInFlight(), 0);
  EXPECT_TRUE(log->Lines().empty()) << log->Text();
}

TEST_F(NetworkImplTest, EachHostEnvironmentHasItsBaseAddress) {
  NetworkImpl network;
  EXPECT_EQ(network.GetBaseUrl(KN_HOST_ENV_PRODUCTION), build_settings::kProductionBaseUrl);
  EXPECT_EQ(network.GetBaseUrl(KN_HOST_ENV_TEST), build_settings::kTestBaseUrl);
  EXPECT_EQ(network.GetBaseUrl(KN_HOST_ENV_PRE_RELEASE), build_settings::kPreReleaseBaseUrl);

  // This address is never contacted. The object is here to restore the settings when the test
  // ends; the three calls below replace what it set.
  ka::testing::ScopedServiceAddress restore("https://unused.invalid");
  NetworkSettings::SetBaseUrl(KN_HOST_ENV_PRODUCTION, "https://production.invalid");
  NetworkSettings::SetBaseUrl(KN_HOST_ENV_TEST, "https://test.invalid:8443");
  NetworkSettings::SetBaseUrl(KN_HOST_ENV_PRE_RELEASE, "https://pre.invalid");
  const struct {
    int environment;
    const char* base_url;
  } cases[] = {
      {0, "https://production.invalid"},  {1, "https://test.invalid:8443"},
      {2, "https://pre.invalid"},         {5, "https://production.invalid"},
      {-1, "https://production.invalid"},
  };
  for (const auto& c : cases) {
    // Values outside the enum, here 5 and -1, fall back to the production address instead of
    // failing.
    EXPECT_EQ(network.GetBaseUrl(static_cast<KNHostEnvironment>(c.environment)), c.base_url)
        << "environment " << c.environment;
  }
}

TEST_F(NetworkImplTest, RequestGoesToItsEnvironmentsAddress) {
  ConfigService& service = StartService();
  NetworkSettings::SetBaseUrl(KN_HOST_ENV_PRODUCTION, "https://127.0.0.1:1");  // refused
  NetworkSettings::SetBaseUrl(KN_HOST_ENV_PRE_RELEASE, "ftp://127.0.0.1");     // unusable
  auto network = std::make_shared<NetworkImpl>();

  // Only the test environment still points at the running service, so a success here means that
  // the environment chose the address.
  EXPECT_TRUE(PullOnce(*network, TestPull(), KN_HOST_ENV_TEST).success);
  for (KNHostEnvironment environment : {KN_HOST_ENV_PRODUCTION, KN_HOST_ENV_PRE_RELEASE}) {
    const Answer answer = PullOnce(*network, TestPull(), environment);
    EXPECT_FALSE(answer.success) << "environment " << environment;
    // A refused connection and an unusable scheme are both reported through the callback, so the
    // caller gets an answer even when no request could be sent.
    EXPECT_EQ(answer.code, 200);
  }
  // The one record is the test environment's pull: neither failing request was sent to the working
  // address instead.
  EXPECT_EQ(service.Requests().size(), 1u);
}

}  // namespace
}  // namespace konfa
