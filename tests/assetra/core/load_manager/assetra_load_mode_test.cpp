/*
 * Checks the names of load modes 0 to 5, the fallback to "Lock" for 9, -1 and a
 * default-constructed mode, and that a mode compares equal to its number and to its constant.
 */
#include "assetra/core/load_manager/assetra_load_mode.h"

#include <gtest/gtest.h>

namespace {

TEST(AssetraLoadModeTest, NamesEveryMode) {
  const struct {
    int32_t value;
    const char* name;
  } cases[] = {{0, "Lock"},        {1, "Update"}, {2, "RealTimeUpdate"}, {3, "FetchConfig"},
               {4, "Task"},        {5, "Preload"}, {9, "Lock"},          {-1, "Lock"}};
  for (const auto& c : cases) {
    EXPECT_EQ(AssetraLoadMode(c.value).name(), c.name) << c.value;
  }
  AssetraLoadMode mode = AssetraLoadMode::Task;
  EXPECT_EQ(mode, 4);
  EXPECT_TRUE(mode == AssetraLoadMode::Task);
  EXPECT_EQ(AssetraLoadMode().name(), "Lock");
}

}  // namespace
