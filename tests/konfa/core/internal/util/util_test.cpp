/*
 * Checks the lenient JSON reader, the text it logs when it fails, and the millisecond clock. The
 * fixture captures the log around each reader test, so both the result and the logged document can
 * be judged.
 */
#include "konfa/core/internal/util/util.h"

#include <gtest/gtest.h>

#include <chrono>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"

namespace konfa {
namespace {

class StringToJsonTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
};

TEST_F(StringToJsonTest, LenientReaderAcceptsCommentsAndAnyRoot) {
  Json::Value value;
  ASSERT_TRUE(StringToJson("// note\n{\"a\": /* inline */ 1}", value));
  EXPECT_EQ(value["a"].asInt(), 1);
  // The same value object is reused, so a successful read has to replace what the previous one
  // left in it.
  ASSERT_TRUE(StringToJson("42", value));
  EXPECT_EQ(value.asInt(), 42);
  ASSERT_TRUE(StringToJson("\"text\"", value));
  EXPECT_EQ(value.asString(), "text");
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(StringToJsonTest, FailuresLogTheDocumentUnlessRedacted) {
  Json::Value value;
  EXPECT_FALSE(StringToJson("{\"secret\": ", value));
  EXPECT_TRUE(log_->Contains("Failed, document=[{\"secret\": ]"));
  // Without this, the unredacted line from the first failure would still be found by the search
  // for "secret" below.
  log_->Clear();
  EXPECT_FALSE(StringToJson("{\"secret\": ", value, JsonLogPolicy::kRedactDocument));
  EXPECT_TRUE(log_->Contains("Failed, document=[]"));
  EXPECT_FALSE(log_->Contains("secret"));
}

TEST_F(StringToJsonTest, DeepNestingFailsWithoutThrowing) {
  Json::Value value;
  // JsonCpp reports nesting beyond its stack limit by throwing, so StringToJson has to turn that
  // exception into false.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(StringToJson(deep, value, JsonLogPolicy::kRedactDocument));
}

TEST(GetCurrentTimeMsTest, FollowsTheSystemClock) {
  const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const int64_t now = GetCurrentTimeMs();
  // Both readings are whole milliseconds and may be equal. A wrong unit fails one of the bounds:
  // seconds lie far below before, microseconds far above it.
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 5000);
}

}  // namespace
}  // namespace konfa
