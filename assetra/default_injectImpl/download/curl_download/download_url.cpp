#include "assetra/default_injectImpl/download/curl_download/download_url.h"

#include <algorithm>

namespace assetra {
namespace {

// The "\s" class of the C locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// The port in range, or 0.
int parsePort(const std::string& digits) {
  if (!isDigits(digits) || digits.size() > 5) return 0;
  const int port = std::stoi(digits);
  return port >= 1 && port <= 65535 ? port : 0;
}

bool hasScheme(const std::string& location) {
  const size_t mark = location.find("://");
  if (mark == std::string::npos || mark == 0) return false;
  return std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(mark),
                     [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
                     });
}

}  // namespace

bool isAcceptedDownloadUrl(const std::string& url) {
  if (url.size() > kMaxDownloadUrlLength) return false;
  size_t pos;
  if (url.rfind("https://", 0) == 0) {
    pos = 8;
  } else if (url.rfind("http://", 0) == 0 || url.rfind("ftp://", 0) == 0) {
    pos = url[0] == 'h' ? 7 : 6;
  } else {
    return false;
  }
  // [^\s/$.?#]
  if (pos >= url.size()) return false;
  const char first = url[pos];
  if (isSpace(first) || first == '/' || first == '$' || first == '.' || first == '?' ||
      first == '#') {
    return false;
  }
  ++pos;
  // "." : anything but a line break
  if (pos >= url.size() || url[pos] == '\n' || url[pos] == '\r') return false;
  ++pos;
  // [^\s]*
  return std::none_of(url.begin() + static_cast<std::ptrdiff_t>(pos), url.end(), isSpace);
}

bool DownloadUrl::isUsable() const {
  if (scheme != "https" && scheme != "http" && scheme != "ftp") return false;
  if (host.empty() || port == 0) return false;
  const bool bracketed = host.front() == '[' && host.back() == ']';
  const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
  const char* stray = bracketed ? "/?#[]" : ":/?#[]@";
  return !bare.empty() && bare.find_first_of(stray) == std::string::npos &&
         bare.find('\0') == std::string::npos;
}

std::string DownloadUrl::clientBase() const {
  return std::string(isSecure() ? "https" : "http") + "://" + host + ":" + std::to_string(port);
}

DownloadUrl splitDownloadUrl(const std::string& url) {
  DownloadUrl split;
  const size_t mark = url.find("://");
  size_t start = 0;
  if (mark != std::string::npos) {
    split.scheme = url.substr(0, mark);
    start = mark + 3;
  }
  const size_t slash = url.find('/', start);
  if (slash == std::string::npos) {
    split.authority = url.substr(start);
    split.path = "/";
  } else {
    split.authority = url.substr(start, slash - start);
    split.path = url.substr(slash);
  }
  split.host = split.authority;
  split.port = split.isSecure() ? 443 : 80;
  const size_t colon = split.authority.rfind(':');
  const size_t bracket = split.authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    split.host = split.authority.substr(0, colon);
    split.port = parsePort(split.authority.substr(colon + 1));
  }
  return split;
}

std::string resolveLocation(const DownloadUrl& from, const std::string& location) {
  const std::string target = location.substr(0, location.find('#'));
  if (hasScheme(target)) return target;
  if (target.rfind("//", 0) == 0) return from.scheme + ":" + target;
  const std::string origin = from.scheme + "://" + from.authority;
  if (target.rfind('/', 0) == 0) return origin + target;
  const std::string path = from.path.substr(0, from.path.find_first_of("?#"));
  if (target.empty()) return origin + path;
  if (target.front() == '?') return origin + path + target;
  return origin + path.substr(0, path.rfind('/') + 1) + target;
}

}  // namespace assetra
