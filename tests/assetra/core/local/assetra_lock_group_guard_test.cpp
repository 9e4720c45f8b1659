// Which entries of a folder a busy lock file keeps, and that the guard
// holds the free lock files until it goes.
#include "assetra/core/local/assetra_lock_group_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AssetraLockGroupGuardTest, ABusyLockFileKeepsItsVersionGroup) {
  auto log = assetra::testing::InstallCaptureLog();
  const struct {
    const char* held;  // the lock file another holder has
    std::vector<std::string> busy;
    std::vector<std::string> free;
  } cases[] = {
      {"r_2.zip.lock",
       {"r_2", "r_2.zip", "r_2.zip.lock", "r_2.zip.part", "r_2.resc"},
       {"r_20", "r_1.zip", "r_1.zip.lock", "r_", "xr_2.zip"}},
      {"r_2..lock", {"r_2", "r_2.", "r_2..lock"}, {"r_20", "r_1"}},  // a package without extension
      {"a.b_3.zip.lock", {"a.b_3", "a.b_3.zip", "a.b_3.zip.lock"}, {"a.b_30", "a.b", "a"}},
      {"plain.lock", {"plain", "plain.lock", "plain.x"}, {"plainer", "other.lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    ka::testing::TempDir dir;
    std::unordered_set<std::string> paths;
    for (const auto* names : {&c.busy, &c.free}) {
      for (const std::string& name : *names) {
        ka::testing::WriteFile(dir.Join(name), "");
        paths.insert(dir.Join(name));
      }
    }
    const std::string held = dir.Join(c.held);
    MultiProcessFileOperateSynchronizer other("other", held.substr(0, held.size() - 5), true);
    ASSERT_TRUE(other.tryLockFileOperate());
    {
      AssetraLockGroupGuard guard(paths);
      for (const std::string& name : c.busy) EXPECT_TRUE(guard.isBusy(dir.Join(name))) << name;
      for (const std::string& name : c.free) EXPECT_FALSE(guard.isBusy(dir.Join(name))) << name;
      // The free lock files are the guard's while it lives.
      if (paths.count(dir.Join("other.lock")) != 0) {
        MultiProcessFileOperateSynchronizer probe("probe", dir.Join("other"), true);
        EXPECT_FALSE(probe.tryLockFileOperate());
      }
    }
    if (paths.count(dir.Join("other.lock")) != 0) {
      MultiProcessFileOperateSynchronizer probe("probe", dir.Join("other"), true);
      EXPECT_TRUE(probe.tryLockFileOperate()) << "let go with the guard";
    }
  }
}

}  // namespace
