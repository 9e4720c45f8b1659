// Download addresses: the acceptance check of the default downloader, the
// split of an accepted address into what its HTTP client needs, and the
// address a redirect's Location leads to. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace assetra {

// Longest address accepted. The check below is hand-written because the
// standard library's regular expressions recurse per character and can
// exhaust a thread's stack on long input.
inline constexpr size_t kMaxDownloadUrlLength = 8192;

// Whether the whole address matches the ECMAScript expression
// "^(https?|ftp)://[^\s/$.?#].[^\s]*" (case-sensitive), and is no longer
// than kMaxDownloadUrlLength.
bool isAcceptedDownloadUrl(const std::string& url);

struct DownloadUrl {
  std::string scheme;     // before the first "://"; empty when there is none
  std::string authority;  // host and optional ":port", as written
  std::string host;       // the authority without its port
  int port = 0;           // the given or default port; 0 when not in 1..65535
  std::string path;       // from the first "/" after the host, query included; "/" without one

  // "https" gives a TLS client; "http" and "ftp" a plain one.
  bool isSecure() const { return scheme == "https"; }
  // A client can be made: a known scheme, a host without stray
  // separators, a port in range.
  bool isUsable() const;
  // "https://host:port" or "http://host:port", for the HTTP client.
  std::string clientBase() const;
};

// The host part starts after the first "://" (at the start when there is
// none) and ends before the next "/"; it may end in ":" and a port
// (443 for "https", else 80 when none is given).
DownloadUrl splitDownloadUrl(const std::string& url);

// The absolute address that a Location header sent for `from` names:
// absolute, scheme-relative ("//host/..."), absolute-path, query-only or
// path-relative. A fragment is dropped.
std::string resolveLocation(const DownloadUrl& from, const std::string& location);

}  // namespace assetra
