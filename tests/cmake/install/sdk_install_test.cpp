// Installs the SDK into a temporary prefix, then checks that the installed
// tree is enough for a host: its headers include only installed headers,
// and outside the source tree a C++ host builds with find_package and a C
// host with pkg-config, both running against the local configuration
// service on the build's development addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/dev_config_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ka::testing::CommandResult;
using ka::testing::RunProgram;
using ka::testing::TempDir;

// Lines of `path` of the form #include "x" or #include <x>, as x.
std::vector<std::string> IncludedPaths(const fs::path& path) {
  static const std::regex include(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
  std::vector<std::string> paths;
  std::ifstream in(path);
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, match, include)) paths.push_back(match[1]);
  }
  return paths;
}

// Whether an included path names one of our headers (not the standard
// library's or a third party's).
bool IsOurs(const std::string& included) {
  for (const char* root : {"platform/", "tessel/", "konfa/", "assetra/"}) {
    if (included.rfind(root, 0) == 0) return true;
  }
  return false;
}

class SdkInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CommandResult install = RunProgram(
        {KA_CMAKE_COMMAND, "--install", KA_BINARY_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(install.exit_code, 0) << install.output;
  }

  // Runs a command line with sh in `dir`; fails the test on a non-zero exit.
  CommandResult Shell(const fs::path& dir, const std::string& command) {
    CommandResult result = RunProgram({"sh", "-c", "cd '" + dir.string() + "' && " + command});
    EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
    return result;
  }

  // Copies `source` into `dir`, under `name` or its own name.
  void Copy(const std::string& source, const fs::path& dir, const std::string& name = "") {
    fs::create_directories(dir);
    fs::copy_file(source, dir / (name.empty() ? fs::path(source).filename() : fs::path(name)));
  }

  TempDir dir_;
  const fs::path prefix_ = fs::path(dir_.path()) / "prefix";
  const fs::path include_dir_ = prefix_ / KA_INSTALL_INCLUDEDIR;
  const fs::path lib_dir_ = prefix_ / KA_INSTALL_LIBDIR;
};

TEST_F(SdkInstallTest, InstalledHeadersIncludeOnlyInstalledHeaders) {
  const fs::path expected[] = {
      lib_dir_ / "libkonfa_assetra.so",
      lib_dir_ / "libkonfa_assetra.so.0",
      lib_dir_ / "pkgconfig/konfa_assetra.pc",
      prefix_ / KA_INSTALL_CMAKEDIR / "KonfaAssetraConfig.cmake",
      prefix_ / KA_INSTALL_CMAKEDIR / "KonfaAssetraConfigVersion.cmake",
      include_dir_ / "platform/export.h",
      include_dir_ / "konfa/konfa_mgr.h",
      include_dir_ / "konfa/konfa_c_api.h",
      include_dir_ / "assetra/core/assetra_center.h",
      include_dir_ / "assetra/native/assetra_c_api.h",
  };
  for (const fs::path& path : expected) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(lib_dir_ / "libkonfa_assetra.so"));

  int headers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(include_dir_)) {
    if (!entry.is_regular_file()) continue;
    ++headers;
    const std::string header = fs::relative(entry.path(), include_dir_).string();
    for (const std::string& included : IncludedPaths(entry.path())) {
      if (!IsOurs(included)) continue;
      EXPECT_TRUE(fs::is_regular_file(include_dir_ / included))
          << header << " includes " << included
          << ", which is not installed: forward-declare or hide behind a private implementation "
             "what it needs, or, when hosts need that header, list it in "
             "cmake/public_headers.cmake";
    }
  }
  EXPECT_GT(headers, 0);
}

TEST_F(SdkInstallTest, HostsBuildAgainstTheInstalledTreeAndRun) {
  // The C++ host: the example host with find_package.
  const fs::path cxx_dir = fs::path(dir_.path()) / "cxx_host";
  Copy(KA_SOURCE_DIR "/tests/cmake/install/cxx_host_project.cmake", cxx_dir, "CMakeLists.txt");
  Copy(KA_SOURCE_DIR "/examples/konfa_host.cpp", cxx_dir);
  Shell(cxx_dir, std::string("'") + KA_CMAKE_COMMAND + "' -S . -B build -G '" +
                     KA_CMAKE_GENERATOR + "' -DCMAKE_MAKE_PROGRAM='" + KA_MAKE_PROGRAM +
                     "' -DCMAKE_CXX_COMPILER='" + KA_CXX_COMPILER + "' -DCMAKE_PREFIX_PATH='" +
                     prefix_.string() + "' 2>&1");
  Shell(cxx_dir, std::string("'") + KA_CMAKE_COMMAND + "' --build build -j 4 2>&1");

  // The C host: the flat interface's C host with pkg-config, and both flat
  // interfaces' headers as strict C11.
  const fs::path c_dir = fs::path(dir_.path()) / "c_host";
  Copy(KA_SOURCE_DIR "/tests/konfa/c_host/konfa_c_host.c", c_dir);
  Copy(KA_SOURCE_DIR "/tests/support/c_waiter.h", c_dir / "tests/support");
  const std::string pkg_config = std::string("PKG_CONFIG_PATH='") + lib_dir_.string() +
                                 "/pkgconfig' '" + KA_PKG_CONFIG + "'";
  const std::string cc = std::string("'") + KA_C_COMPILER +
                         "' -std=c11 -pedantic -Wall -Wextra -Werror $(" + pkg_config +
                         " --cflags konfa_assetra)";
  Shell(c_dir, cc + " -I. konfa_c_host.c -o konfa_c_host $(" + pkg_config +
                   " --libs konfa_assetra) -pthread 2>&1");
  const CommandResult headers =
      RunProgram({"sh", "-c", cc + " -fsyntax-only -x c - 2>&1"},
                 "#include \"konfa/konfa_c_api.h\"\n#include \"assetra/native/assetra_c_api.h\"\n");
  EXPECT_EQ(headers.exit_code, 0) << headers.output;
  if (HasFailure()) return;

  {
    // The C host checks every step itself and ends with "ok".
    const auto service = ka::testing::StartDevConfigService(dir_);
    const CommandResult host = RunProgram(
        {"env", "LD_LIBRARY_PATH=" + lib_dir_.string(), (c_dir / "konfa_c_host").string(),
         dir_.Join("c_store"), ka::testing::kTestAppId, ka::testing::kTestAppKey});
    EXPECT_EQ(host.exit_code, 0) << host.output;
    EXPECT_TRUE(host.output.ends_with("\nok\n")) << host.output;
  }
  {
    // The example host exits 0 once its pulls and one periodic pull came.
    ka::testing::ConfigServiceOptions options;
    options.config_path = KA_SOURCE_DIR "/examples/demo_service.json";
    options.ports = ka::testing::DevServicePorts();
    options.bind_retry_ms = 30000;
    const ka::testing::ConfigService service(options);
    const CommandResult host = RunProgram(
        {(cxx_dir / "build/konfa_host").string(), dir_.Join("cxx_store"), "--interval", "1"});
    EXPECT_EQ(host.exit_code, 0) << host.output;
    EXPECT_NE(host.output.find("periodic pull: arrived"), std::string::npos) << host.output;
  }
}

}  // namespace
