// Zip packages of incompressible 1 MiB entries ("assets/partNN.bin"),
// made once by python3 zipfile in a scratch folder, with their digests,
// and nginx serving that folder over HTTPS with the build's test
// certificate; and the same work the resource client does on a package,
// done by tools run as processes, to set our times beside. Make the
// packages on the benchmark's main thread (nginx ends with the thread
// that started it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace assetra::bench {

class ServedPackages {
 public:
  // Each package's file name and number of entries, made in this order
  // from one seeded generator.
  explicit ServedPackages(const std::vector<std::pair<std::string, int>>& packages);
  ServedPackages(const ServedPackages&) = delete;
  ServedPackages& operator=(const ServedPackages&) = delete;

  // False when python3 or nginx failed.
  bool ready() const { return nginx_ != nullptr; }
  std::string Path(const std::string& name) const { return files_.Join(name); }
  std::string Url(const std::string& name) const;
  // md5sum of the package.
  const std::string& Md5(const std::string& name) const { return md5_.at(name); }
  // Every entry's name and MD5.
  const std::map<std::string, std::string>& InnerMd5(const std::string& name) const;
  // A valid record of the package at version 1 under `id`, fetched from
  // `url`, with its digest and every entry's.
  std::shared_ptr<AssetraConfigItem> Record(const std::string& id, const std::string& name,
                                            const std::string& url) const;

 private:
  ka::testing::TempDir files_;
  std::map<std::string, std::string> md5_;
  std::map<std::string, std::map<std::string, std::string>> inner_;
  std::unique_ptr<ka::testing::NginxServer> nginx_;
};

// Seconds of each tool's run.
struct ToolSteps {
  double curl = 0;
  double md5sum = 0;
  double unzip = 0;
  double md5sumEntries = 0;
  double total() const { return curl + md5sum + unzip + md5sumEntries; }
};

// curl --cacert -o into `file`, md5sum of it, unzip -q into `folder` and,
// with `digestEntries`, one md5sum of every unpacked file. Empty when a
// tool failed. The file and folder are the caller's to remove.
std::optional<ToolSteps> RunTools(const std::string& url, const std::string& file,
                                  const std::string& folder, bool digestEntries);

}  // namespace assetra::bench
