// The default unzipper on real archives made by python3's zipfile and by
// zip, with Info-ZIP's unzip as the reference where it agrees.
#include "assetra/default_injectImpl/assetra_file_impl.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <filesystem>
#include <map>
#include <random>

#include "assetra/core/model/assetra_error.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ka::testing::ReadFile;
using ka::testing::RunProgram;
using ka::testing::TempDir;
using ka::testing::WriteFile;

// Writes the archive named by argv[1] from the JSON list on standard
// input: {"name", "text" | "random": size, "zip64", "stored"}.
constexpr char kMakeZip[] = R"PY(
import json, random, sys, zipfile
entries = json.load(sys.stdin)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in entries:
        data = entry.get("text", "").encode()
        if "random" in entry:
            data = random.Random(7).randbytes(entry["random"])
        info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
        info.external_attr = (0o40755 << 16) if entry["name"].endswith("/") else (0o100644 << 16)
        with archive.open(info, "w", force_zip64=entry.get("zip64", False)) as out:
            out.write(data)
)PY";

Json::Value Entry(const std::string& name, const std::string& text = "") {
  Json::Value entry(Json::objectValue);
  entry["name"] = name;
  entry["text"] = text;
  return entry;
}

// Every file and folder below `root`, by relative path: file contents, or
// "<dir>" and "<link>".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = item.path().lexically_relative(root).string();
    if (item.is_symlink()) {
      tree[relative] = "<link>";
    } else if (item.is_directory()) {
      tree[relative] = "<dir>";
    } else {
      tree[relative] = ReadFile(item.path().string());
    }
  }
  return tree;
}

class AssetraFileImplTest : public ::testing::Test {
 protected:
  std::string MakeZip(const std::string& name, const Json::Value& entries) {
    const std::string path = dir_.Join(name);
    const auto run = ka::testing::RunPython(kMakeZip, {path},
                                            Json::writeString(Json::StreamWriterBuilder(), entries));
    EXPECT_EQ(run.exit_code, 0) << name;
    return path;
  }

  // Error code and description, or "ok".
  std::string Unzip(const std::string& zip, const std::string& dest, bool acceptExisting = true) {
    const auto error = AssetraFileImpl::sharedInstance()->unzipFileAtPath(zip, dest, acceptExisting,
                                                                          "ignored");
    if (!error) return "ok";
    EXPECT_EQ(error->domain(), "com.assetra.error.file");
    return std::to_string(error->code()) + " " + error->localizedDescription();
  }

  TempDir dir_;
};

TEST_F(AssetraFileImplTest, UnpacksLikeUnzip) {
  const struct {
    const char* name;
    std::vector<Json::Value> entries;
  } cases[] = {
      {"empty", {}},
      {"folders and nested names",
       {Entry("top.txt", "top"), Entry("sub/"), Entry("sub/inner/"), Entry("sub/inner/f.txt", "f"),
        Entry("deep/er/still/g.txt", "g"), Entry("empty/")}},
      {"macos companions", {Entry("a.txt", "a"), Entry("__MACOSX/"), Entry("__MACOSX/._a.txt", "x")}},
      {"several chunks", {Entry("small.txt", "s"), [] {
                            Json::Value big = Entry("big.bin");
                            big["random"] = 3 * 1024 * 1024 + 5;
                            return big;
                          }()}},
      {"zip64", {[] {
         Json::Value entry = Entry("z64/data.bin");
         entry["random"] = 100000;
         entry["zip64"] = true;
         return entry;
       }(),
                 Entry("z64/plain.txt", "plain")}},
      {"stored", {[] {
         Json::Value entry = Entry("stored.txt", "not compressed");
         entry["stored"] = true;
         return entry;
       }()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value list(Json::arrayValue);
    for (const Json::Value& entry : c.entries) list.append(entry);
    const std::string zip = MakeZip(std::string(c.name) + ".zip", list);
    const std::string ours = dir_.Join(std::string(c.name) + "_ours");
    const std::string theirs = dir_.Join(std::string(c.name) + "_unzip");
    EXPECT_EQ(Unzip(zip, ours), "ok");
    fs::create_directories(theirs);
    if (!c.entries.empty()) {
      EXPECT_EQ(RunProgram({"unzip", "-q", "-o", zip, "-d", theirs}).exit_code, 0);
      fs::remove_all(theirs + "/__MACOSX");  // never unpacked by ours
    }
    EXPECT_EQ(Tree(ours), Tree(theirs));
    for (const auto& [path, content] : Tree(ours)) {
      const fs::perms perms = fs::status(ours + "/" + path).permissions() & fs::perms::all;
      EXPECT_EQ(perms, content == "<dir>" ? fs::perms::owner_all
                                          : fs::perms::owner_read | fs::perms::owner_write)
          << path;
    }
  }
}

TEST_F(AssetraFileImplTest, NamesAreCutAndSeparatorsNormalised) {
  Json::Value list(Json::arrayValue);
  list.append(Entry(std::string(300, 'n'), "long"));
  list.append(Entry("win\\dir\\file.txt", "backslashes"));
  const std::string dest = dir_.Join("names");
  EXPECT_EQ(Unzip(MakeZip("names.zip", list), dest), "ok");
  EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{std::string(255, 'n'), "long"},
                                                            {"win", "<dir>"},
                                                            {"win/dir", "<dir>"},
                                                            {"win/dir/file.txt", "backslashes"}}));
}

TEST_F(AssetraFileImplTest, ExistingTargetsAreKeptOrStopTheUnzip) {
  Json::Value list(Json::arrayValue);
  list.append(Entry("a.txt", "new a"));
  list.append(Entry("sub/"));
  list.append(Entry("sub/b.txt", "new b"));
  list.append(Entry("c.txt", "new c"));
  const std::string zip = MakeZip("existing.zip", list);
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    const std::string dest = dir_.Join(accept ? "accept" : "refuse");
    fs::create_directories(dest + "/sub");
    WriteFile(dest + "/sub/b.txt", "old b");
    if (accept) {
      EXPECT_EQ(Unzip(zip, dest, true), "ok");
      EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"a.txt", "new a"},
                                                                {"sub", "<dir>"},
                                                                {"sub/b.txt", "old b"},
                                                                {"c.txt", "new c"}}));
    } else {
      // The existing folder is no reason to stop; the existing file is.
      EXPECT_EQ(Unzip(zip, dest, false), "4 文件已存在：" + dest + "/sub/b.txt");
      EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{
                                {"a.txt", "new a"}, {"sub", "<dir>"}, {"sub/b.txt", "old b"}}));
    }
  }
}

TEST_F(AssetraFileImplTest, NothingOutsideTheDestinationChanges) {
  const std::string outside = dir_.Join("outside");
  const std::string dest = dir_.Join("jail/dest");
  fs::create_directories(outside);
  fs::create_directories(dest);
  fs::create_symlink(outside, dest + "/link");
  fs::create_symlink(outside + "/dangling.txt", dest + "/dangling.txt");
  Json::Value list(Json::arrayValue);
  for (const char* name : {"../x.txt", "../../x.txt", "/abs.txt", "a\\..\\..\\x.txt", "C:/x.txt",
                           "c:x.txt", "ok/../../x.txt", "link/x.txt", "link/sub/x.txt",
                           "dangling.txt", "..", "../", "./"}) {
    list.append(Entry(name, "escaped"));
  }
  list.append(Entry("kept.txt", "inside"));
  const std::string zip = MakeZip("escape.zip", list);
  EXPECT_EQ(Unzip(zip, dest, true), "ok");
  EXPECT_TRUE(Tree(outside).empty());
  EXPECT_EQ(Tree(dir_.Join("jail")),
            (std::map<std::string, std::string>{{"dest", "<dir>"},
                                                {"dest/link", "<link>"},
                                                {"dest/dangling.txt", "<link>"},
                                                {"dest/kept.txt", "inside"}}));
  // A dangling link counts as an existing target.
  EXPECT_EQ(Unzip(zip, dest, false), "4 文件已存在：" + dest + "/dangling.txt");
  EXPECT_TRUE(Tree(outside).empty());
}

TEST_F(AssetraFileImplTest, LinksBecomePlainFiles) {
  const std::string source = dir_.Join("source");
  fs::create_directories(source);
  WriteFile(source + "/real.txt", "real");
  fs::create_symlink("/etc/passwd", source + "/to_passwd");
  const std::string zip = dir_.Join("links.zip");
  ASSERT_EQ(RunProgram({"sh", "-c", "cd " + source + " && zip -q -y " + zip + " real.txt to_passwd"})
                .exit_code,
            0);
  const std::string dest = dir_.Join("links");
  EXPECT_EQ(Unzip(zip, dest), "ok");
  EXPECT_EQ(Tree(dest),
            (std::map<std::string, std::string>{{"real.txt", "real"}, {"to_passwd", "/etc/passwd"}}));
}

TEST_F(AssetraFileImplTest, ArchivesThatCannotBeRead) {
  Json::Value list(Json::arrayValue);
  list.append(Entry("a.txt", std::string(5000, 'a')));
  list.append(Entry("b.txt", "b"));
  const std::string whole = ReadFile(MakeZip("whole.zip", list));
  WriteFile(dir_.Join("truncated.zip"), whole.substr(0, whole.size() / 2));
  WriteFile(dir_.Join("package.7z"), std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + "not a zip");

  const std::string source = dir_.Join("secret_source");
  fs::create_directories(source);
  WriteFile(source + "/secret.txt", "secret");
  const std::string encrypted = dir_.Join("encrypted.zip");
  ASSERT_EQ(RunProgram({"sh", "-c", "cd " + source + " && zip -q -P pw " + encrypted + " secret.txt"})
                .exit_code,
            0);

  const struct {
    const char* name;
    std::string zip;
    int code;
    const char* message;
  } cases[] = {
      {"missing", dir_.Join("missing.zip"), 1, "无法打开文件："},
      {"truncated", dir_.Join("truncated.zip"), 1, "无法打开文件："},
      {"7z", dir_.Join("package.7z"), 1, "无法打开文件："},
      {"encrypted", encrypted, 5, "Failed to open file in ZIP："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = dir_.Join(std::string(c.name) + "_dest");
    EXPECT_EQ(Unzip(c.zip, dest), std::to_string(c.code) + " " + c.message + c.zip);
    EXPECT_TRUE(Tree(dest).empty());
  }
}

TEST_F(AssetraFileImplTest, AFailedWriteRemovesThatFile) {
  Json::Value list(Json::arrayValue);
  list.append(Entry("first.txt", "fits"));
  Json::Value big = Entry("big.bin");
  big["random"] = 200000;
  list.append(big);
  list.append(Entry("never.txt", "not reached"));
  const std::string zip = MakeZip("limited.zip", list);
  const std::string dest = dir_.Join("limited");
  const auto run =
      RunProgram({ka::testing::HelperPath("write_limit_helper"), "65536", "unzip", zip, dest});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "6 Failed to create output file：" + zip + "\n");
  EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"first.txt", "fits"}}));
}

}  // namespace
