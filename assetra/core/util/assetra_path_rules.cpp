/*
 * Checks and rewrites path texts by plain scanning, without touching the file system. The
 * relative-name check turns separators into one form, splits the result and passes each piece to
 * the component check; the junk test splits the same way but expects a name already normalised.
 * The extension lookup stands apart and narrows an address to its last segment before judging what
 * follows the dot.
 */
#include "assetra/core/util/assetra_path_rules.h"

#include "assetra/core/util/assetra_util.h"
#include "platform/path.h"

namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::vector<std::string> AssetraPathRules::components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = path.find(platform::kPathSeparator, start);
    if (end == std::string::npos) {
      // After a trailing separator start equals the size, which substr accepts: "a/" gives "a"
      // first, then an empty piece.
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

bool AssetraPathRules::isSafePathComponent(const std::string& text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall below 0x20, so
    // non-ASCII names would be refused without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool AssetraPathRules::normalizeRelativePath(const std::string& name, std::string* out) {
  std::string normalized = name;
  for (char& c : normalized) {
    if (c == '\\') c = platform::kPathSeparator;
  }
  if (normalized.empty() || normalized.front() == platform::kPathSeparator) return false;
  // Runs on the rewritten text, so "a\..\b" is split at its backslashes too and refused for its
  // ".." piece.
  for (const std::string& component : components(normalized)) {
    if (!isSafePathComponent(component)) return false;
  }
  *out = normalized;
  return true;
}

bool AssetraPathRules::isArchiveJunkPath(const std::string& normalized) {
  for (const std::string& component : components(normalized)) {
    if (component == "__MACOSX" || component == ".DS_Store") return true;
  }
  return false;
}

std::string AssetraPathRules::downloadUrlExtension(const std::string& url) {
  std::string rest = url.substr(0, url.find_first_of("?#"));
  // Skip the authority: the host's dots are no extension.
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos || rest.rfind("//", 0) == 0) {
    const size_t authority = scheme != std::string::npos ? scheme + 3 : 2;
    const size_t path = rest.find('/', authority);
    rest = path == std::string::npos ? std::string() : rest.substr(path);
  }
  const size_t slash = rest.rfind('/');
  const std::string segment = slash == std::string::npos ? rest : rest.substr(slash + 1);
  const size_t dot = segment.rfind('.');
  if (dot == std::string::npos) return std::string();
  const std::string extension = segment.substr(dot + 1);
  if (extension.empty() || extension.size() > 8) return std::string();
  for (char c : extension) {
    if (!isAsciiAlnum(static_cast<unsigned char>(c))) return std::string();
  }
  static const std::vector<std::string> kReserved = {"resc", "comp", "diff", "lock"};
  // Lower-cased for the comparison only; "ZIP" is returned as "ZIP", while "Lock" is refused.
  const std::string lower = AssetraUtil::toLowerCase(extension);
  for (const std::string& word : kReserved) {
    if (lower == word) return std::string();
  }
  return extension;
}
