/*
 * Answers a file download by naming the file in the reply instead of reading it: the reply carries
 * the resolved path and size, and its body text stays empty. The query's fault is settled first,
 * then the name is resolved against the served folder, and the method is checked last, so a
 * refused request still has its file name in the record.
 */
#include "tools/config_service/file_service.h"

#include <filesystem>
#include <system_error>

namespace config_service {
namespace {

namespace fs = std::filesystem;

// The file's real path when `name` names a regular file inside `dir`
// (links resolved on both sides); empty otherwise.
std::string ResolveInside(const std::string& dir, const std::string& name) {
  // An absolute name would replace the root in `root / name`, and a NUL would cut the path short
  // in system calls.
  if (dir.empty() || name.empty() || name.find('\0') != std::string::npos || name[0] == '/') {
    return std::string();
  }
  for (const auto& part : fs::path(name)) {
    if (part == "..") return std::string();
  }
  std::error_code error;
  const fs::path root = fs::canonical(dir, error);
  if (error) return std::string();
  const fs::path file = fs::canonical(root / name, error);
  if (error || !fs::is_regular_file(file, error)) return std::string();
  // The closing slash keeps siblings out: for root "/srv/data" the path "/srv/data2/x" does not
  // match "/srv/data/".
  const std::string prefix = root.string() + "/";
  const std::string path = file.string();
  return path.compare(0, prefix.size(), prefix) == 0 ? path : std::string();
}

}  // namespace

void HandleFileRequest(const HttpRequest& request, const ServiceContext& context,
                       HandledRequest* handled) {
  const std::string fault_text = request.QueryParameter("fault");
  if (!fault_text.empty()) {
    const std::optional<Fault> fault = ParseFault(fault_text);
    if (!fault) {
      return Refuse(handled, 400, "unknown fault " + fault_text);
    }
    handled->fault = *fault;
  }
  // sizeof counts the closing NUL, hence the minus 1: seven characters are dropped.
  // "/files/a%20b+c" gives "a b+c", since a plus is literal in a path.
  const std::string name = PercentDecode(request.path.substr(sizeof(kFilesPrefix) - 1), false);
  handled->record["file"] = name;
  const std::string path = ResolveInside(context.files_dir, name);
  std::error_code error;
  const uintmax_t size = path.empty() ? 0 : fs::file_size(path, error);
  if (request.method != "GET") {
    // Not Refuse: the log names the method, the body what to do instead.
    handled->reply = HttpReply::With(405, "text/plain", "files are fetched with GET\n");
    handled->record["outcome"] = "refused: not a GET";
  } else if (path.empty() || error) {
    Refuse(handled, 404, "no such file");
  } else {
    handled->reply = HttpReply::With(200, "application/octet-stream", "");
    handled->reply.body_file = path;
    handled->reply.body_file_size = size;
    handled->record["outcome"] = "answered";
  }
}

}  // namespace config_service
