/*
 * Reads one HTTP request from a byte source and builds the head of one reply. ReadHttpRequest
 * collects bytes until the blank line, has ParseHead fill the request's fields, then reads as much
 * body as Content-Length announces. Query parameters are decoded on each lookup, from the query as
 * it was sent. On the way out, Head derives the framing header from the reply's framing and body
 * size, so those must be final before it is called.
 */
#include "tools/config_service/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace config_service {
namespace {

// Compared before each read, so the collected data can pass this limit by up to one 16384-byte
// buffer before it is refused.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

const char* ReasonPhrase(int status) {
  static const std::map<int, const char*> kPhrases = {
      {200, "OK"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
  };
  const auto it = kPhrases.find(status);
  // Statuses outside the table, such as 599 from a "status:599" fault, still need some phrase in
  // the status line.
  return it == kPhrases.end() ? "Status" : it->second;
}

bool ParseHead(const std::string& head, HttpRequest* request) {
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  // Without a first space this search starts at npos + 1, which is 0, and finds nothing either;
  // the next line catches both cases.
  const size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return false;
  request->method = request_line.substr(0, first_space);
  request->target = request_line.substr(first_space + 1, second_space - first_space - 1);
  if (request_line.compare(second_space + 1, 5, "HTTP/") != 0) return false;
  const size_t question = request->target.find('?');
  request->path = request->target.substr(0, question);
  if (question != std::string::npos) request->query = request->target.substr(question + 1);
  // The head ends with the line break of its last line, so the loop stops once nothing follows a
  // line break.
  while (line_end != std::string::npos && line_end + 2 < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    request->headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  return true;
}

}  // namespace

std::string HttpRequest::Header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::QueryParameter(const std::string& name) const {
  size_t start = 0;
  while (start <= query.size()) {
    // For the last pair find gives npos, which min turns into the query's size. With "a=1&b=2"
    // (size 7) the pairs end at 3 and 7, then start becomes 8 and the loop ends.
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    // The first parameter with a matching name wins, and one without "=" gives an empty value.
    if (PercentDecode(pair.substr(0, equals), true) == name) {
      return equals == std::string::npos ? std::string()
                                         : PercentDecode(pair.substr(equals + 1), true);
    }
    start = end + 1;
  }
  return std::string();
}

std::string PercentDecode(const std::string& text, bool plus_is_space) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape is copied as it stands: "100%" stays "100%", while "%41"
    // becomes "A". The digit checks also keep std::stoi from throwing.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (text[i] == '+' && plus_is_space) {
      decoded += ' ';
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

ReadResult ReadHttpRequest(const ByteSource& source, HttpRequest* request) {
  std::string data;
  char buffer[16384];
  size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return ReadResult::kTooLarge;
    const size_t n = source(buffer, sizeof(buffer));
    // An end before the first byte is a peer that closed unused; an end inside the head is a
    // broken request.
    if (n == 0) return data.empty() ? ReadResult::kClosed : ReadResult::kMalformed;
    data.append(buffer, n);
  }
  // The + 2 keeps the line break of the last header line but not the blank line.
  if (!ParseHead(data.substr(0, head_end + 2), request)) return ReadResult::kMalformed;
  // Only Content-Length bodies are read here, so a request with a transfer encoding is refused
  // rather than misread.
  if (!request->Header("transfer-encoding").empty()) return ReadResult::kMalformed;
  const std::string length_text = request->Header("content-length");
  size_t length = 0;
  if (!length_text.empty()) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(length_text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return ReadResult::kMalformed;
    // strtoull returns its largest value on overflow, so an oversized number ends here too.
    if (value > kMaxBody) return ReadResult::kTooLarge;
    length = static_cast<size_t>(value);
  }
  // The reads for the head may already have brought part of the body; the loop below asks only for
  // what is still lacking.
  request->body = data.substr(head_end + 4);
  while (request->body.size() < length) {
    const size_t n = source(buffer, std::min(sizeof(buffer), length - request->body.size()));
    if (n == 0) return ReadResult::kMalformed;
    request->body.append(buffer, n);
  }
  // Drops bytes received beyond Content-Length. Without that header the length is 0 and the body
  // ends up empty.
  request->body.resize(length);
  return ReadResult::kRequest;
}

HttpReply HttpReply::With(int status, const std::string& content_type, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", content_type);
  reply.body = std::move(body);
  return reply;
}

std::string HttpReply::Head() const {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // A reply without a body gets no framing header, and neither does kUntilClose, where the closing
  // connection marks the end.
  if (send_body && framing == Framing::kLength) {
    head += "Content-Length: " + std::to_string(BodySize()) + "\r\n";
  } else if (send_body && framing == Framing::kChunked) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace config_service
