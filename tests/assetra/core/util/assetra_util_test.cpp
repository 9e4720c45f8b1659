#include "assetra/core/util/assetra_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/support/assetra_capture_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ReadFile;
using ka::testing::RunProgram;
using ka::testing::TempDir;
using ka::testing::WriteFile;

std::string bytesOfSize(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string md5sumOf(const std::string& path) {
  const auto result = RunProgram({"md5sum", path});
  EXPECT_EQ(result.exit_code, 0);
  return result.output.substr(0, 32);
}

TEST(AssetraUtilTest, ComparesVersionsPartByPart) {
  const struct {
    const char* first;
    const char* second;
    bool greater;
  } cases[] = {
      {"1.2.10", "1.2.9", true},   // numeric, not textual
      {"1.2", "1.2.0", false},     // padded with a zero part: equal
      {"1.10", "1.9.9", true},
      {"1.2.3", "1.2", true},
      {"1.2", "1.2.3", false},
      {"01", "1", false},          // leading zeros do not count
      {"1.002", "1.1", true},
      {"2.x", "1.y", true},        // an earlier differing pair decides first
      {"1.2a", "1.1", false},      // non-digit part
      {"1.-1", "1.0", false},      // a sign is no digit
      {"", "1.0", false},
      {"1.0", "", false},
      {"1..3", "1.0.2", true},     // an empty part is 0
      {"1..2", "1.0.2", false},
      {".1", "0.1", false},
      {"99999999999999999999", "1", true},  // beyond 32 bits, no exception
      {"1.99999999999999999999", "1.99999999999999999998", true},
      {"1.99999999999999999998", "1.99999999999999999999", false},
      {"4294967296", "4294967295", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssetraUtil::checkAppVersion(c.first, c.second), c.greater)
        << c.first << " > " << c.second;
  }
}

TEST(AssetraUtilTest, ChecksInclusiveVersionRanges) {
  const struct {
    const char* version;
    const char* lowest;
    const char* highest;
    bool inside;
  } cases[] = {
      {"2.0", "1.0", "3.0", true},  {"1.0", "1.0", "1.0", true}, {"0.9", "1.0", "3.0", false},
      {"3.1", "1.0", "3.0", false}, {"2.0", "", "", true},        {"", "1.0", "3.0", true},
      {"3.0.0", "1", "3", true},    {"10.0", "9.0", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssetraUtil::checkAppVersion(c.version, c.lowest, c.highest), c.inside)
        << c.version << " in [" << c.lowest << ", " << c.highest << "]";
  }
}

TEST(AssetraUtilTest, LogsWhyAComparisonOrCheckFailed) {
  auto log = assetra::testing::InstallCaptureLog();
  EXPECT_TRUE(AssetraUtil::checkAppVersion("1.010", "1.9"));
  EXPECT_TRUE(log->Contains("appVerNum:10")) << log->Text();
  EXPECT_TRUE(log->Contains("maxVerNum:9"));
  EXPECT_FALSE(AssetraUtil::checkAppVersion("1.2a", "1.1"));
  EXPECT_TRUE(log->Contains("含有非数字，则无法比较，忽略"));
  EXPECT_FALSE(AssetraUtil::checkAppVersion("0.9", "1.0", "3.0"));
  EXPECT_TRUE(log->Contains("检查最低版本限制：不通过"));
  for (const auto& line : log->Lines()) {
    EXPECT_EQ(line.level, 3);
    EXPECT_EQ(line.function, "AssetraUtil::checkAppVersion");
  }

  TempDir dir;
  WriteFile(dir.Join("f"), "x");
  log->Clear();
  EXPECT_FALSE(AssetraUtil::checkMD5ForFile(dir.Join("missing"), "e"));
  EXPECT_FALSE(AssetraUtil::checkMD5ForFile(dir.path(), "e"));
  EXPECT_EQ(log->Text(), "") << "a missing file or a directory fails quietly";
  EXPECT_FALSE(AssetraUtil::checkMD5ForFile(dir.Join("f"), "e"));
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_EQ(log->Lines()[0].level, 4);
  EXPECT_EQ(log->Lines()[0].message, "File md5 verification failed:" + dir.Join("f") +
                                         "expected md5:efile md5:" + AssetraUtil::md5String("x"));
}

TEST(AssetraUtilTest, FileDigestsMatchMd5sum) {
  TempDir dir;
  for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 3u * 1024u * 1024u + 7u}) {
    const std::string path = dir.Join("f" + std::to_string(size));
    WriteFile(path, bytesOfSize(size));
    EXPECT_EQ(AssetraUtil::md5File(path), md5sumOf(path)) << size << " bytes";
  }
  EXPECT_EQ(AssetraUtil::md5File(dir.Join("f0")), AssetraUtil::md5String(""));
  EXPECT_EQ(AssetraUtil::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string text = "resource digest \xe4\xb8\xad";
  WriteFile(dir.Join("text"), text);
  EXPECT_EQ(AssetraUtil::md5String(text), md5sumOf(dir.Join("text")));
  EXPECT_EQ(AssetraUtil::md5File(dir.Join("missing")), "");
  EXPECT_EQ(AssetraUtil::md5File(dir.path()), "") << "a directory has no digest";
}

TEST(AssetraUtilTest, ChecksOneFileAgainstItsDigest) {
  TempDir dir;
  const std::string file = dir.Join("pkg.zip");
  WriteFile(file, "package bytes");
  const std::string digest = md5sumOf(file);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A package whose name holds a junk-folder word is still verified.
  const std::string junkNamed = dir.Join("a.DS_Store");
  WriteFile(junkNamed, "other bytes");
  std::filesystem::create_directory(dir.Join("__MACOSX"));
  WriteFile(dir.Join("__MACOSX/pkg"), "other bytes");

  const struct {
    std::string path;
    std::string expected;
    bool ok;
    const char* why;
  } cases[] = {
      {file, digest, true, "matching digest"},
      {file, upper, false, "digests compare case-sensitively"},
      {file, "d41d8cd98f00b204e9800998ecf8427e", false, "another digest"},
      {file, "", false, "empty digest"},
      {"", digest, false, "empty path"},
      {dir.Join("missing"), digest, false, "missing file"},
      {dir.path(), AssetraUtil::md5String(""), false, "a directory"},
      {junkNamed, digest, false, "a.DS_Store is no junk entry"},
      {dir.Join("__MACOSX/pkg"), digest, false, "no exemption for whole files"},
      {dir.Join("__MACOSX/missing"), digest, false, "no exemption for missing files"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssetraUtil::checkMD5ForFile(c.path, c.expected), c.ok) << c.why;
  }
}

TEST(AssetraUtilTest, ChecksInnerFilesOfAFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.Join("res/sub/deeper"));
  WriteFile(dir.Join("res/a.txt"), "a");
  WriteFile(dir.Join("res/sub/b.txt"), "b");
  WriteFile(dir.Join("res/sub/deeper/c.txt"), "c");
  const std::string folder = dir.Join("res");
  const std::map<std::string, std::string> good = {
      {"a.txt", AssetraUtil::md5String("a")},
      {"sub/b.txt", AssetraUtil::md5String("b")},
      {"sub\\deeper\\c.txt", AssetraUtil::md5String("c")},  // "\" names read as "/"
      {".DS_Store", "junk entries need no file"},
      {"__MACOSX/._a.txt", "nor do entries in the junk folder"},
  };
  EXPECT_TRUE(AssetraUtil::checkInnerMD5ForFolder(folder, good));
  EXPECT_TRUE(AssetraUtil::checkInnerMD5ForFolder(folder, {}));
  EXPECT_TRUE(AssetraUtil::checkInnerMD5ForFolder(folder + "/", good)) << "a doubled separator";

  const struct {
    const char* name;
    std::string digest;
    const char* why;
  } failures[] = {
      {"a.txt", AssetraUtil::md5String("x"), "wrong digest"},
      {"missing.txt", AssetraUtil::md5String("a"), "missing file"},
      {"sub", AssetraUtil::md5String(""), "a directory"},
      {"../res/a.txt", AssetraUtil::md5String("a"), "escapes the folder"},
      {"/etc/hostname", "x", "absolute name"},
      {"sub/./b.txt", AssetraUtil::md5String("b"), "dot component"},
      {"sub//b.txt", AssetraUtil::md5String("b"), "empty component"},
      {"x.DS_Store", AssetraUtil::md5String("x"), "only whole junk components are exempt"},
  };
  for (const auto& f : failures) {
    std::map<std::string, std::string> entries = good;
    entries[f.name] = f.digest;
    EXPECT_FALSE(AssetraUtil::checkInnerMD5ForFolder(folder, entries)) << f.why;
  }
}

TEST(AssetraUtilTest, AnswersFileQueries) {
  TempDir dir;
  const std::string file = dir.Join("f.bin");
  WriteFile(file, "x");
  ASSERT_EQ(RunProgram({"touch", "-d", "@1600000000", file}).exit_code, 0);

  bool isDir = true;
  EXPECT_TRUE(AssetraUtil::fileExistsAtPath(file, &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_TRUE(AssetraUtil::fileExistsAtPath(dir.path(), &isDir));
  EXPECT_TRUE(isDir);
  isDir = true;
  EXPECT_FALSE(AssetraUtil::fileExistsAtPath(dir.Join("missing"), &isDir));
  EXPECT_TRUE(isDir) << "the flag is left alone";

  EXPECT_EQ(AssetraUtil::fileModifiyDateAtPath(file), 1600000000);
  EXPECT_EQ(AssetraUtil::fileModifiyDateAtPath(dir.Join("missing")), 0);

  EXPECT_TRUE(AssetraUtil::isDirectory(dir.path()));
  EXPECT_FALSE(AssetraUtil::isDirectory(file));
  EXPECT_FALSE(AssetraUtil::isDirectory(dir.Join("missing")));
  EXPECT_TRUE(AssetraUtil::isFileExist(file));
  EXPECT_FALSE(AssetraUtil::isFileExist(dir.path())) << "a directory is no file";
  EXPECT_FALSE(AssetraUtil::isFileExist(dir.Join("missing")));
  if (geteuid() != 0) {
    const std::string unreadable = dir.Join("locked");
    WriteFile(unreadable, "x");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    EXPECT_FALSE(AssetraUtil::isFileExist(unreadable));
  }
}

TEST(AssetraUtilTest, TextHelpers) {
  using V = std::vector<std::string>;
  EXPECT_EQ(AssetraUtil::split("a..b", '.'), (V{"a", "", "b"}));
  EXPECT_EQ(AssetraUtil::split("a.", '.'), (V{"a"}));
  EXPECT_EQ(AssetraUtil::split(".a", '.'), (V{"", "a"}));
  EXPECT_EQ(AssetraUtil::split("", '.'), V{});
  EXPECT_EQ(AssetraUtil::join({"a", "b"}, ","), "a,b,");
  EXPECT_EQ(AssetraUtil::join({"a"}, "/"), "a/");
  EXPECT_EQ(AssetraUtil::join({}, "/"), "");
  EXPECT_EQ(AssetraUtil::replacePartOfString("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(AssetraUtil::replacePartOfString("a-b-c", "-", ""), "a-b-c");
  EXPECT_EQ(AssetraUtil::replacePartOfString("a-b-c", "-", "+"), "a+b+c");
  EXPECT_EQ(AssetraUtil::pathExtension("dir.d/file"), "d/file");
  EXPECT_EQ(AssetraUtil::pathExtension("file."), "");
  EXPECT_EQ(AssetraUtil::pathExtension("archive.tar.gz"), "gz");
  EXPECT_EQ(AssetraUtil::pathExtension("none"), "");
  EXPECT_EQ(AssetraUtil::toLowerCase("AbC-\xc3\x84Z"), "abc-\xc3\x84z") << "only A-Z change";
  EXPECT_TRUE(AssetraUtil::isPureNumWithString("0123"));
  EXPECT_TRUE(AssetraUtil::isPureNumWithString(""));
  for (const char* text : {"-1", " 1", "1a", "\xd9\xa1"}) {
    EXPECT_FALSE(AssetraUtil::isPureNumWithString(text)) << text;
  }
  for (const char* text : {"true", " true", "\ttrueish"}) {
    EXPECT_TRUE(AssetraUtil::stringToBool(text)) << text;
  }
  for (const char* text : {"false", "True", "1", "tru", "", "  "}) {
    EXPECT_FALSE(AssetraUtil::stringToBool(text)) << text;
  }
  EXPECT_EQ(AssetraUtil::stringToInt(""), 0);
  EXPECT_EQ(AssetraUtil::stringToInt("42abc"), 42);
  EXPECT_EQ(AssetraUtil::stringToInt(" -7"), -7);
  EXPECT_THROW(AssetraUtil::stringToInt("abc"), std::invalid_argument);
  EXPECT_THROW(AssetraUtil::stringToInt("99999999999"), std::out_of_range);
}

TEST(AssetraUtilTest, RunsBlocksOnTheCallingThread) {
  std::thread::id ranOn;
  AssetraUtil::assetraRunBlockOnMainThread([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(AssetraUtil::assetraRunBlockOnMainThread(nullptr), std::bad_function_call);
}

}  // namespace
