/*
 * Checks how the base step turns a stage number and two counts into a progress value, and how that
 * value reaches a caller. The calculation is static and tested from a table. Delivery needs a step
 * object whose processWithParam has already stored the parameter and the progress block.
 */
#include "assetra/core/processor/assetra_base_processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"

namespace {

TEST(AssetraBaseProcessorTest, StageTableFloorsToHundredths) {
  // The counts matter in stages 3 and 6. Stage 3 covers 0.2 to 0.4, so 1 of 3 gives 0.2667 and
  // then 0.26. Stage 6 covers 0.5 to 0.8, so 300 of 200 gives 0.5 + 0.3 * 1.5 = 0.95.
  const struct {
    int32_t stage;
    int64_t done;
    int64_t total;
    float expected;
    const char* why;
  } cases[] = {
      {0, 5, 10, 0.0f, "configuration fetch starting"},
      {1, 0, 0, 0.1f, ""},
      {2, 0, 0, 0.2f, ""},
      {3, 1, 3, 0.26f, "0.2667 floors"},
      {3, 3, 3, 0.4f, "done equal to total"},
      {3, 0, 3, 0.2f, "nothing done yet"},
      {4, 0, 0, 0.4f, ""},
      {5, 0, 0, 0.5f, ""},
      {6, 50, 200, 0.57f, "0.575 floors, never rounds up"},
      {6, 999, 1000, 0.79f, ""},
      {6, 1, 1000, 0.5f, ""},
      {6, 1000, 1000, 0.8f, ""},
      {6, 300, 200, 0.95f, "more than the total is not clamped"},
      {6, 0, 0, 0.5f, "no counts: frac 0"},
      {6, 5, 0, 0.5f, "no total"},
      {6, -5, 10, 0.5f, "negative done"},
      {7, 0, 0, 0.8f, ""},
      {8, 0, 0, 0.0f, "undefined stage"},
      {9, 0, 0, 0.0f, "undefined stage"},
      {10, 0, 0, 0.9f, "0.9 stays 0.9"},
      {11, 0, 0, 0.95f, ""},
      {12, 1, 2, 0.0f, "past the table"},
      {-1, 1, 2, 0.0f, "negative stage"},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(AssetraBaseProcessor::progressWithStage(c.stage, c.done, c.total), c.expected)
        << "stage " << c.stage << " " << c.done << "/" << c.total << " " << c.why;
  }
}

TEST(AssetraBaseProcessorTest, ReportsGoToTheStoredProgressBlock) {
  AssetraBaseProcessor step;
  EXPECT_EQ(step.queueType(), AssetraProcessorQueueType::Simple);
  step.reportStage(7, 0, 0);  // no block stored yet: nothing happens

  auto param = std::make_shared<AssetraProcessorParam>();
  std::vector<float> values;
  bool completed = false;
  step.processWithParam(
      param, 1, [&](float value) { values.push_back(value); },
      [&](bool, std::shared_ptr<AssetraError>, std::shared_ptr<AssetraProcessorParam>) {
        completed = true;
      });
  EXPECT_EQ(step.param, param);
  EXPECT_FALSE(completed) << "the base neither keeps nor calls the completion block";

  // Stage 7 reports the same 0.8 with an error and without one.
  step.reportStageWithError(7, AssetraError::errorWithCode(2006, "md5 mismatch"));
  step.reportStageWithError(7, nullptr);
  step.reportStageProgress(6, 50, 200);
  // The three reports arrive in call order, and the one made before the block was stored is not
  // delivered later.
  EXPECT_EQ(values, (std::vector<float>{0.8f, 0.8f, 0.57f}));
}

}  // namespace
