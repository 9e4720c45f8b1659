// HTTP/1.1 messages of the local configuration service: reading one
// request (head and Content-Length body) from a byte source, and writing
// one answer. Every connection carries one request; the answer closes it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config_service {

struct HttpRequest {
  std::string method;
  std::string target;                          // as sent, query included
  std::string path;                            // target without its query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lower_name) const;
};

// Reads up to `size` bytes into `buffer`; 0 at the end or on failure.
using ByteSource = std::function<size_t(char* buffer, size_t size)>;

enum class ReadResult { kRequest, kClosed, kMalformed, kTooLarge };

// Reads one request; kClosed when the peer sent nothing complete.
ReadResult ReadHttpRequest(const ByteSource& source, HttpRequest* request);

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides length and connection
  std::string body;
  bool send_body = true;  // false for statuses that carry none (1xx, 204, 304)

  // A reply with a content type and a body.
  static HttpReply With(int status, const std::string& content_type, std::string body);
  // The status line and headers, ending in the blank line.
  std::string Head() const;
};

}  // namespace config_service
