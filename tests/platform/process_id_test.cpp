/*
 * Checks that CurrentProcessId gives the same id as getpid.
 */
#include "platform/process_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(PlatformProcessIdTest, IsThisProcess) {
  EXPECT_EQ(platform::CurrentProcessId(), ::getpid());
}

}  // namespace
