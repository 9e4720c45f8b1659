// One transfer of the default downloader: a GET of an address whose body
// streams into one file, redirects followed in our own loop (each hop's
// certificate and host checked, never from TLS down to plain HTTP), and a
// cancel that any thread may call. Download runs on the transfer's own
// thread; cancel and the destructor may come from any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assetra/default_injectImpl/download/curl_download/download_url.h"
#include "konfa/deps_impl/active_http_call.h"

namespace httplib {
class Client;
}

namespace assetra {

// Redirects followed before a transfer gives up.
inline constexpr int kMaxRedirects = 20;

class Downloader {
 public:
  using ProgressFunction = std::function<void(uint64_t received, uint64_t total)>;

  struct Response {
    int status = 0;
    std::string reason;
  };

  // Splits the address and makes the client of its first hop (none when
  // the address names no usable host and port: Download then ends with no
  // response).
  Downloader(const std::string& url, std::string outputPath);
  // Sets the cancel flag first.
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Set before Download starts.
  void setProgressFunction(ProgressFunction progress);

  // The transfer. With status 200 the file stays (unless cancelled);
  // otherwise it is removed. No response: connection, TLS, certificate,
  // time-out, redirect or write failure, or a cancel.
  std::optional<Response> Download();

  // Sets the cancel flag (never cleared) and stops the request in flight
  // in the background. Returns at once.
  void cancel();

 private:
  struct Hop;
  // One GET through `client`; the body is written only for status 200.
  std::optional<Response> get(const std::shared_ptr<httplib::Client>& client,
                              const std::string& path, Hop* hop);
  // The client for the next hop, or null (logged) when the hop is refused.
  std::shared_ptr<httplib::Client> nextHop(const DownloadUrl& from, const std::string& location,
                                           DownloadUrl* to);

  DownloadUrl url_;  // the address split; its path is the first request path
  const std::string outputPath_;
  std::shared_ptr<httplib::Client> client_;
  std::atomic<bool> cancelled_{false};
  ProgressFunction progress_;

  konfa::ActiveHttpCallSlot activeCall_;  // the hop in flight
};

// A client with the default network's trust (certificate and host checks
// always on), the library's own time-outs, redirects left to the caller.
// Null when the address cannot have one.
std::shared_ptr<httplib::Client> makeDownloadClient(const DownloadUrl& url);

}  // namespace assetra
