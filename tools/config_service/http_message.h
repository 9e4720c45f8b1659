// HTTP/1.1 messages of the local configuration service: reading one
// request (head and Content-Length body) from a byte source, and the head
// of one answer, whose body is text or a file's bytes. Every connection
// carries one request; the answer closes it.
#pragma once

#include <cstdint>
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
  std::string query;                           // after the "?", as sent
  std::string scheme = "https";                // of the listener it came in on
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lower_name) const;
  // The percent-decoded value of a query parameter; empty when missing.
  std::string QueryParameter(const std::string& name) const;
};

// Decodes "%XX" escapes (and "+" as a blank when `plus_is_space`).
std::string PercentDecode(const std::string& text, bool plus_is_space);

// Reads up to `size` bytes into `buffer`; 0 at the end or on failure.
using ByteSource = std::function<size_t(char* buffer, size_t size)>;

enum class ReadResult { kRequest, kClosed, kMalformed, kTooLarge };

// Reads one request; kClosed when the peer sent nothing complete.
ReadResult ReadHttpRequest(const ByteSource& source, HttpRequest* request);

struct HttpReply {
  // How the body's end is told: Content-Length, the connection's end, or
  // chunked transfer encoding.
  enum class Framing { kLength, kUntilClose, kChunked };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides length and connection
  std::string body;
  std::string body_file;  // when set, the body is this file's first body_file_size bytes
  uint64_t body_file_size = 0;
  bool send_body = true;  // false for statuses that carry none (1xx, 204, 304)
  Framing framing = Framing::kLength;

  uint64_t BodySize() const { return body_file.empty() ? body.size() : body_file_size; }

  // A reply with a content type and a body.
  static HttpReply With(int status, const std::string& content_type, std::string body);
  // The status line and headers, ending in the blank line.
  std::string Head() const;
};

}  // namespace config_service
