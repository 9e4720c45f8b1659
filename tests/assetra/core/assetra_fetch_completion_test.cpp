#include "assetra/core/assetra_fetch_completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"

namespace {

TEST(AssetraFetchCompletionTest, AnErrorReachesTheHostAlone) {
  const auto error = AssetraError::errorWithCode(1004, "no record");
  const auto model = std::make_shared<AssetraModel>();
  struct Case {
    bool success;
    std::shared_ptr<AssetraError> error;
    std::shared_ptr<AssetraModel> model;
    bool wantSuccess;
    bool wantModel;
  };
  const std::vector<Case> cases = {
      {true, error, model, false, false},   // both: the error wins
      {false, error, nullptr, false, false},
      {true, nullptr, model, true, true},
      {false, nullptr, model, false, true},  // no error: the flag as it came
      {true, nullptr, nullptr, true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    int calls = 0;
    const AssetraLoadCompletionCallback wrapped = assetraFetchCompletion(
        [&](bool success, std::shared_ptr<AssetraError> gotError,
            std::shared_ptr<AssetraModel> gotModel) {
          ++calls;
          EXPECT_EQ(success, c.wantSuccess) << i;
          EXPECT_EQ(gotError, c.error) << i;
          EXPECT_EQ(gotModel, c.wantModel ? c.model : nullptr) << i;
        });
    wrapped(c.success, c.error, c.model);
    EXPECT_EQ(calls, 1) << i;
  }
  EXPECT_FALSE(assetraFetchCompletion(nullptr));
}

}  // namespace
