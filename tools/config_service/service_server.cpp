#include "tools/config_service/service_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tools/config_service/service_config.h"

namespace config_service {
namespace {

constexpr int kSocketTimeoutSeconds = 20;
constexpr int kSlowBodyPieces = 6;
constexpr auto kSlowBodyPause = std::chrono::milliseconds(200);
constexpr size_t kBodyPiece = 64 * 1024;

std::atomic<unsigned> g_stall_generation{0};

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "peer closed during the handshake";
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  return text;
}

// Holds the connection until the peer goes, the time is up or stalls are
// released.
void Stall(int fd, int seconds) {
  const unsigned generation = g_stall_generation.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && g_stall_generation.load() == generation) {
    pollfd watch{fd, POLLRDHUP, 0};
    if (poll(&watch, 1, 100) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      return;
    }
  }
}

// One accepted connection, TLS or plain: bytes in, bytes out, an orderly end.
class Connection {
 public:
  virtual ~Connection() = default;
  // Up to `size` bytes; 0 at the end or on failure.
  virtual size_t Read(char* buffer, size_t size) = 0;
  virtual bool Write(const char* bytes, size_t size) = 0;
  // The orderly end (TLS: the close notification).
  virtual void Shutdown() = 0;

  bool WriteText(const std::string& text) { return Write(text.data(), text.size()); }
};

class TlsConnection : public Connection {
 public:
  explicit TlsConnection(SSL* ssl) : ssl_(ssl) {}
  size_t Read(char* buffer, size_t size) override {
    const int n = SSL_read(ssl_.get(), buffer, static_cast<int>(size));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool Write(const char* bytes, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const int n = SSL_write(ssl_.get(), bytes + done, static_cast<int>(size - done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void Shutdown() override { SSL_shutdown(ssl_.get()); }

 private:
  std::unique_ptr<SSL, SslFree> ssl_;
};

class PlainConnection : public Connection {
 public:
  explicit PlainConnection(int fd) : fd_(fd) {}
  size_t Read(char* buffer, size_t size) override {
    while (true) {
      const ssize_t n = recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  bool Write(const char* bytes, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = send(fd_, bytes + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void Shutdown() override { shutdown(fd_, SHUT_WR); }

 private:
  int fd_;
};

// Hands the body to `write` in pieces: from the text, or read from the
// file as it goes (never the whole file in memory). Stops after `limit`
// bytes.
bool ForEachBodyPiece(const HttpReply& reply, uint64_t limit, size_t piece,
                      const std::function<bool(const char*, size_t)>& write) {
  if (reply.body_file.empty()) {
    const uint64_t size = std::min<uint64_t>(limit, reply.body.size());
    for (uint64_t offset = 0; offset < size; offset += piece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, size - offset));
      if (!write(reply.body.data() + offset, n)) return false;
    }
    return true;
  }
  std::ifstream in(reply.body_file, std::ios::binary);
  if (!in) return false;
  std::string buffer(piece, '\0');
  uint64_t left = std::min(limit, reply.body_file_size);
  while (left > 0) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<uint64_t>(piece, left)));
    const size_t n = static_cast<size_t>(in.gcount());
    if (n == 0 || !write(buffer.data(), n)) return false;
    left -= n;
  }
  return true;
}

// Writes the answer as its transport fault says.
bool WriteReply(Connection& connection, HttpReply& reply, FaultKind fault) {
  if (fault == FaultKind::kNoLength) reply.framing = HttpReply::Framing::kUntilClose;
  if (fault == FaultKind::kChunked) reply.framing = HttpReply::Framing::kChunked;
  if (!connection.WriteText(reply.Head())) return false;
  if (!reply.send_body) return true;
  const uint64_t size = reply.BodySize();
  const auto plain = [&connection](const char* bytes, size_t n) {
    return connection.Write(bytes, n);
  };
  switch (fault) {
    case FaultKind::kSlowBody:
      return ForEachBodyPiece(reply, size, static_cast<size_t>(size / kSlowBodyPieces + 1),
                              [&connection](const char* bytes, size_t n) {
                                std::this_thread::sleep_for(kSlowBodyPause);
                                return connection.Write(bytes, n);
                              });
    case FaultKind::kTruncate:
      return ForEachBodyPiece(reply, size / 2, kBodyPiece, plain);
    case FaultKind::kChunked: {
      char length[32];
      const bool sent =
          ForEachBodyPiece(reply, size, kBodyPiece, [&](const char* bytes, size_t n) {
            std::snprintf(length, sizeof(length), "%zx\r\n", n);
            return connection.WriteText(length) && connection.Write(bytes, n) &&
                   connection.WriteText("\r\n");
          });
      return sent && connection.WriteText("0\r\n\r\n");
    }
    default:
      return ForEachBodyPiece(reply, size, kBodyPiece, plain);
  }
}

// The connection's fault mode as the run sets it, before any request.
Fault RunFault(const ServiceContext& context, int* stall_seconds) {
  if (context.fault_override) return *context.fault_override;
  try {
    const ServiceConfig config = LoadServiceConfig(context.config_path);
    *stall_seconds = config.stall_seconds;
    return *ParseFault(config.fault);
  } catch (const std::exception&) {
    return Fault{};  // the request's own handling reports the file
  }
}

Json::Value Event(const char* name) {
  Json::Value record(Json::objectValue);
  record["event"] = name;
  return record;
}

}  // namespace

ServiceServer::ServiceServer(const std::string& cert_path, const std::string& cert_key_path)
    : ctx_(SSL_CTX_new(TLS_server_method())) {
  if (!ctx_ || SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx_.get(), cert_path.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), cert_key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_.get()) != 1) {
    throw std::runtime_error("cannot use the certificate " + cert_path + " with " + cert_key_path +
                             ": " + OpenSslError());
  }
}

std::vector<int> ServiceServer::Listen(const std::vector<int>& ports, int bind_retry_ms) {
  return Bind(ports, bind_retry_ms, true);
}

std::vector<int> ServiceServer::ListenPlain(const std::vector<int>& ports, int bind_retry_ms) {
  return Bind(ports, bind_retry_ms, false);
}

std::vector<int> ServiceServer::Bind(const std::vector<int>& ports, int bind_retry_ms,
                                     bool secure) {
  std::vector<int> bound;
  for (const int port : ports) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(bind_retry_ms);
    while (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      const int error = errno;
      if (error != EADDRINUSE || std::chrono::steady_clock::now() >= give_up) {
        close(fd);
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(error));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (listen(fd, 64) != 0) {
      close(fd);
      throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    }
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    listeners_.push_back({fd, secure});
    bound.push_back(ntohs(address.sin_port));
  }
  return bound;
}

void ServiceServer::Start(const ServiceContext& context, RecordLog& records, bool verbose) {
  context_ = &context;
  records_ = &records;
  verbose_ = verbose;
  for (const Listener& listener : listeners_) {
    std::thread(&ServiceServer::AcceptLoop, this, listener).detach();
  }
}

void ServiceServer::ReleaseStalls() { g_stall_generation.fetch_add(1); }

void ServiceServer::AcceptLoop(Listener listener) {
  while (true) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::thread(&ServiceServer::Serve, this, fd, listener.secure).detach();
  }
}

void ServiceServer::Serve(int raw_fd, bool secure) {
  Socket socket(raw_fd);
  const timeval timeout{kSocketTimeoutSeconds, 0};
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

  int stall_seconds = 60;
  std::unique_ptr<Connection> connection;
  if (secure) {
    if (RunFault(*context_, &stall_seconds).kind == FaultKind::kHandshakeStall) {
      records_->Write(Event("handshake_stall"));
      Stall(socket.fd(), stall_seconds);
      return;
    }
    SSL* ssl = SSL_new(ctx_.get());
    if (ssl == nullptr) return;
    connection = std::make_unique<TlsConnection>(ssl);
    if (SSL_set_fd(ssl, socket.fd()) != 1) return;
    if (SSL_accept(ssl) != 1) {
      Json::Value record = Event("tls_failed");
      record["reason"] = OpenSslError();
      records_->Write(record);
      return;
    }
  } else {
    connection = std::make_unique<PlainConnection>(socket.fd());
  }

  HttpRequest request;
  request.scheme = secure ? "https" : "http";
  const ByteSource source = [&connection](char* buffer, size_t size) {
    return connection->Read(buffer, size);
  };
  const ReadResult result = ReadHttpRequest(source, &request);
  if (result == ReadResult::kClosed) {
    records_->Write(Event("closed_before_request"));
    return;
  }
  if (result != ReadResult::kRequest) {
    const int status = result == ReadResult::kTooLarge ? 413 : 400;
    Json::Value record = Event("bad_request");
    record["status"] = status;
    records_->Write(record);
    connection->WriteText(HttpReply::With(status, "text/plain", "bad request\n").Head());
    connection->Shutdown();
    return;
  }

  HandledRequest handled = HandleRequest(request, *context_);
  records_->Write(handled.record);
  if (verbose_) {
    std::fprintf(stderr, "%s %s -> %d (fault %s)\n", request.method.c_str(), request.target.c_str(),
                 handled.reply.status, handled.record["fault"].asString().c_str());
  }

  HttpReply& reply = handled.reply;
  switch (handled.fault.kind) {
    case FaultKind::kReset: {
      // Linger 0: closing sends a reset instead of an orderly end, and the
      // TLS session is dropped without its close notification.
      const linger abort_close{1, 0};
      setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof(abort_close));
      return;
    }
    case FaultKind::kStall:
      Stall(socket.fd(), handled.stall_seconds);
      return;
    case FaultKind::kGzipEncoding:
      // The encoding covers the whole answer, so a file is read in first
      // (files served here are test-sized).
      if (!reply.body_file.empty()) {
        std::string whole;
        if (!ForEachBodyPiece(reply, reply.body_file_size, kBodyPiece,
                              [&whole](const char* bytes, size_t n) {
                                whole.append(bytes, n);
                                return true;
                              })) {
          return;
        }
        reply.body = std::move(whole);
        reply.body_file.clear();
        reply.body_file_size = 0;
      }
      reply.body = Deflate(reply.body, true);
      reply.headers.emplace_back("Content-Encoding", "gzip");
      break;
    default:
      break;
  }
  if (!WriteReply(*connection, reply, handled.fault.kind)) return;
  connection->Shutdown();
}

}  // namespace config_service
