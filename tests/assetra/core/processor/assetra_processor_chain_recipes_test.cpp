/*
 * Checks which steps the two recipe functions put into a chain, in which order, and that two calls
 * share no object. StepTypes reduces a chain to its concrete step types, which the test compares
 * with a table; the addresses of chains and steps go into one set to reveal any reuse.
 */
#include "assetra/core/processor/assetra_processor_chain_recipes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "assetra/core/processor/assetra_config_analyze_processor.h"
#include "assetra/core/processor/assetra_config_fetch_processor.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_res_update_processor.h"
#include "assetra/core/processor/assetra_return_fetched_config_processor.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"

namespace {

// typeid on the dereferenced step gives its dynamic type. A null step fails the test and is left
// out of the result.
std::vector<std::type_index> StepTypes(const std::shared_ptr<AssetraProcessorChain>& chain) {
  std::vector<std::type_index> types;
  for (const auto& step : chain->processors()) {
    EXPECT_NE(step, nullptr);
    if (step) types.emplace_back(typeid(*step));
  }
  return types;
}

TEST(AssetraProcessorChainRecipesTest, EachCallBuildsItsStepsInOrderAndSharesNothing) {
  struct Case {
    const char* name;
    std::shared_ptr<AssetraProcessorChain> (*recipe)();
    std::vector<std::type_index> steps;
  };
  const Case cases[] = {
      {"fetch config", makeFetchConfigProcessorChain,
       {typeid(AssetraConfigFetchProcessor), typeid(AssetraReturnFetchedConfigProcessor)}},
      {"load", makeLoadProcessorChain,
       {typeid(AssetraConfigFetchProcessor), typeid(AssetraConfigAnalyzeProcessor),
        typeid(AssetraTryResDownloadProcessor), typeid(AssetraResUpdateProcessor)}},
  };
  std::vector<std::shared_ptr<AssetraProcessorChain>> kept;  // no address is reused
  // Chains and steps share this set as untyped addresses; insert().second is false when one was
  // met before.
  std::set<const void*> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second call is what would expose a cached chain or step.
    for (int call = 0; call < 2; ++call) {
      const std::shared_ptr<AssetraProcessorChain> chain = c.recipe();
      ASSERT_NE(chain, nullptr);
      kept.push_back(chain);
      EXPECT_EQ(StepTypes(chain), c.steps);
      EXPECT_TRUE(seen.insert(chain.get()).second) << "a new chain";
      for (const auto& step : chain->processors()) {
        EXPECT_TRUE(seen.insert(step.get()).second) << "a new step";
      }
    }
  }
}

}  // namespace
