/*
 * Makes zip packages of random bytes with a Python script, keeps the digests of each package and
 * its entries, and serves the folder with nginx over HTTPS. The constructor does all of this in
 * order, and the accessors then build URLs and configuration records from what it stored. RunTools
 * stands apart from that state: given a URL, it times the command-line tools doing the same work
 * as a load.
 */
#include "bench/assetra/served_packages.h"

#include <chrono>
#include <filesystem>

#include "platform/signal_mask.h"
#include "tests/support/config_service.h"
#include "tests/support/process.h"

namespace assetra::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Arguments: the folder, then "<package>:<entries>" pairs. Prints
// "<package> <entry> <md5>" per entry.
constexpr char kMakePackages[] = R"PY(
import hashlib, os, random, sys, zipfile
folder = sys.argv[1]
rng = random.Random(5)
for pair in sys.argv[2:]:
    package, count = pair.rsplit(":", 1)
    with zipfile.ZipFile(os.path.join(folder, package), "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(int(count)):
            name = "assets/part%02d.bin" % i
            data = rng.randbytes(1024 * 1024)
            z.writestr(name, data)
            print(package, name, hashlib.md5(data).hexdigest())
)PY";

// Runs the tool and adds its time; false when it failed.
bool Timed(const std::vector<std::string>& argv, double* seconds) {
  // The clock covers the start of the process as well as its work, and the time is written even
  // when the tool fails.
  const auto start = Clock::now();
  const bool ok = ka::testing::RunProgram(argv).exit_code == 0;
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}

}  // namespace

// When the script fails, the digests stay empty and no server is made, so Url, which dereferences
// nginx_, must not be called then.
ServedPackages::ServedPackages(const std::vector<std::pair<std::string, int>>& packages) {
  platform::BlockBrokenPipeSignalInThisThread();
  std::vector<std::string> args = {files_.path()};
  for (const auto& [name, entries] : packages) args.push_back(name + ":" + std::to_string(entries));
  const auto made = ka::testing::RunPython(kMakePackages, args);
  if (made.exit_code != 0) return;
  size_t start = 0;
  for (size_t end; (end = made.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = made.output.substr(start, end - start);
    // For "large.zip assets/part00.bin <md5>" the spaces are at 9 and 27: the entry is the 17
    // characters from 10, the digest all from 28. Package and entry names must hold no space.
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    inner_[line.substr(0, first)][line.substr(first + 1, second - first - 1)] =
        line.substr(second + 1);
  }
  for (const auto& [name, entries] : packages) {
    // md5sum prints the 32 hex digits first and the path after them.
    md5_[name] = ka::testing::RunProgram({"md5sum", Path(name)}).output.substr(0, 32);
  }
  ka::testing::NginxOptions options;
  options.root = files_.path();
  // Started last, when the packages are complete in the folder it serves.
  nginx_ = std::make_unique<ka::testing::NginxServer>(options);
}

std::string ServedPackages::Url(const std::string& name) const {
  return nginx_->HttpsBaseUrl() + "/" + name;
}

// Throws std::out_of_range for a package that was not made; the reference is valid as long as this
// object lives.
const std::map<std::string, std::string>& ServedPackages::InnerMd5(const std::string& name) const {
  return inner_.at(name);
}

// The id is independent of the package name, so several records can point at one package.
std::shared_ptr<AssetraConfigItem> ServedPackages::Record(const std::string& id,
                                                          const std::string& name,
                                                          const std::string& url) const {
  auto config = std::make_shared<AssetraConfigItem>();
  config->id = id;
  config->version = 1;
  config->downloadUrl = url;
  config->md5 = Md5(name);
  config->innerMd5 = InnerMd5(name);
  return config;
}

std::optional<ToolSteps> RunTools(const std::string& url, const std::string& file,
                                  const std::string& folder, bool digestEntries) {
  ToolSteps steps;
  // Each tool reads what an earlier one wrote, so the first failure stops the row. With -o unzip
  // overwrites without asking, which would otherwise wait for input.
  const bool ok =
      Timed({"curl", "-sS", "--cacert", ka::testing::DevFile("test_ca.pem"), "-o", file, url},
            &steps.curl) &&
      Timed({"md5sum", file}, &steps.md5sum) &&
      Timed({"unzip", "-q", "-o", file, "-d", folder}, &steps.unzip);
  if (!ok) return std::nullopt;
  if (!digestEntries) return steps;
  std::vector<std::string> md5sum = {"md5sum", "--"};
  // Listing the folder is not timed. Every regular file in it is digested, so leftovers from an
  // earlier run would add to the time.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) md5sum.push_back(entry.path().string());
  }
  if (!Timed(md5sum, &steps.md5sumEntries)) return std::nullopt;
  return steps;
}

}  // namespace assetra::bench
