#include "assetra/default_injectImpl/download/curl_download/downloader.h"

#include <httplib.h>

#include <cstdio>
#include <exception>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "konfa/deps_impl/active_http_call.h"
#include "konfa/deps_impl/network_settings.h"
#include "platform/file.h"
#include "platform/output_file.h"

namespace assetra {
namespace {

constexpr char kDownloadFunction[] = "assetra::Downloader::Download";

void printFailure(const std::optional<Downloader::Response>& response) {
  const std::string line =
      "Failed to download the file. Status code: " +
      (response ? std::to_string(response->status) : std::string("connection failed")) + "\n";
  std::fputs(line.c_str(), stderr);
}

bool isRedirect(int status) { return status > 300 && status < 400; }

}  // namespace

// What one GET sees of its answer.
struct Downloader::Hop {
  platform::OutputFile* file = nullptr;
  int status = 0;
  bool writing = false;       // status 200: the body goes to the file
  bool lengthKnown = false;   // the library reports progress itself
  uint64_t received = 0;
  bool writeFailed = false;
  std::string location;
};

std::shared_ptr<httplib::Client> makeDownloadClient(const DownloadUrl& url) {
  if (!url.isUsable()) return nullptr;
  std::shared_ptr<httplib::Client> client;
  try {
    client = std::make_shared<httplib::Client>(url.clientBase());
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!client->is_valid()) return nullptr;
  client->enable_server_certificate_verification(true);
  client->set_follow_location(false);
  const std::string caBundle = konfa::NetworkSettings::CaBundlePath();
  if (!caBundle.empty()) client->set_ca_cert_path(caBundle);
  return client;
}

Downloader::Downloader(const std::string& url, std::string outputPath)
    : url_(splitDownloadUrl(url)),
      outputPath_(std::move(outputPath)),
      client_(makeDownloadClient(url_)) {}

Downloader::~Downloader() { cancelled_.store(true); }

void Downloader::setProgressFunction(ProgressFunction progress) { progress_ = std::move(progress); }

void Downloader::cancel() {
  cancelled_.store(true);
  try {
    activeCall_.StopInBackground();
  } catch (const std::exception&) {
    // No thread for the stop: the flag ends the transfer at its next chunk.
  }
}

std::optional<Downloader::Response> Downloader::get(const std::shared_ptr<httplib::Client>& client,
                                                    const std::string& path, Hop* hop) {
  const std::shared_ptr<konfa::ActiveHttpCall> call = activeCall_.Begin(client);
  std::optional<Response> response;
  // Checked after registering: a cancel either sees this call or is seen here.
  if (!cancelled_.load()) {
    const auto onResponse = [this, hop](const httplib::Response& answer) {
      hop->status = answer.status;
      hop->location = answer.get_header_value("Location");
      hop->writing = answer.status == 200;
      hop->lengthKnown = answer.has_header("Content-Length") &&
                         answer.get_header_value("Transfer-Encoding").empty();
      return !cancelled_.load();
    };
    const auto onBody = [this, hop](const char* data, size_t length) {
      if (cancelled_.load()) return false;
      if (!hop->writing) return true;  // a redirect's or an error's body
      if (!hop->file->Write(data, length)) {
        hop->writeFailed = true;
        ASSETRA_LOG(4, kDownloadFunction, "Failed to write output file : " + outputPath_);
        return false;
      }
      hop->received += length;
      if (!hop->lengthKnown && progress_) progress_(hop->received, 0);
      return true;
    };
    const auto onProgress = [this, hop](uint64_t current, uint64_t total) {
      if (cancelled_.load()) return false;
      if (hop->writing && progress_) progress_(current, total);
      return true;
    };
    try {
      httplib::Result result = client->Get(path, httplib::Headers(), onResponse, onBody, onProgress);
      if (result && !hop->writeFailed) response = Response{result->status, result->reason};
    } catch (const std::exception&) {
      response.reset();
    }
  }
  activeCall_.End(call);
  return response;
}

std::shared_ptr<httplib::Client> Downloader::nextHop(const DownloadUrl& from,
                                                     const std::string& location,
                                                     DownloadUrl* to) {
  const std::string next = resolveLocation(from, location);
  if (!isAcceptedDownloadUrl(next)) {
    ASSETRA_LOG(4, kDownloadFunction, "Refused redirect from " + from.host + " to an invalid url");
    return nullptr;
  }
  *to = splitDownloadUrl(next);
  if (from.isSecure() && !to->isSecure()) {
    ASSETRA_LOG(4, kDownloadFunction,
                "Refused redirect from https to " + to->scheme + ": " + from.host + " -> " + to->host);
    return nullptr;
  }
  return makeDownloadClient(*to);
}

std::optional<Downloader::Response> Downloader::Download() {
  if (cancelled_.load()) return std::nullopt;  // cancelled before it began: the file is untouched
  platform::OutputFile file;
  if (file.Open(platform::utf8ToWidePath(outputPath_),
                platform::OutputFile::Mode::kCreateOrTruncate) !=
      platform::OutputFile::OpenResult::kOpened) {
    ASSETRA_LOG(4, kDownloadFunction, "Failed to open output file : " + outputPath_);
    return std::nullopt;
  }

  std::optional<Response> response;
  DownloadUrl current = url_;
  std::shared_ptr<httplib::Client> client = client_;
  for (int redirects = 0;; ++redirects) {
    Hop hop;
    hop.file = &file;
    response = client ? get(client, current.path, &hop) : std::nullopt;
    if (!response || !isRedirect(response->status) || hop.location.empty()) break;
    if (redirects == kMaxRedirects) {
      ASSETRA_LOG(4, kDownloadFunction, "Too many redirects from " + url_.host);
      response.reset();
      break;
    }
    DownloadUrl next;
    client = nextHop(current, hop.location, &next);
    current = std::move(next);
  }

  const bool keep = response && response->status == 200;
  if (!keep) printFailure(response);
  const bool closed = file.Close();
  if (keep && !closed) {
    ASSETRA_LOG(4, kDownloadFunction, "Failed to write output file : " + outputPath_);
    response.reset();
  }
  if (!keep || !closed || cancelled_.load()) platform::RemoveFile(platform::utf8ToWidePath(outputPath_));
  return response;
}

}  // namespace assetra
