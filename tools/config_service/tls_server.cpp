#include "tools/config_service/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tools/config_service/service_config.h"

namespace config_service {
namespace {

constexpr int kSocketTimeoutSeconds = 20;
constexpr int kSlowBodyPieces = 6;
constexpr auto kSlowBodyPause = std::chrono::milliseconds(200);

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

bool WriteAll(SSL* ssl, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteSlowly(SSL* ssl, const std::string& body) {
  const size_t piece = body.size() / kSlowBodyPieces + 1;
  for (size_t offset = 0; offset < body.size(); offset += piece) {
    std::this_thread::sleep_for(kSlowBodyPause);
    if (!WriteAll(ssl, body.substr(offset, piece))) return false;
  }
  return true;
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

TlsServer::TlsServer(const std::string& cert_path, const std::string& cert_key_path)
    : ctx_(SSL_CTX_new(TLS_server_method())) {
  if (!ctx_ || SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx_.get(), cert_path.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), cert_key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_.get()) != 1) {
    throw std::runtime_error("cannot use the certificate " + cert_path + " with " + cert_key_path +
                             ": " + OpenSslError());
  }
}

std::vector<int> TlsServer::Listen(const std::vector<int>& ports, int bind_retry_ms) {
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
    listen_fds_.push_back(fd);
    bound.push_back(ntohs(address.sin_port));
  }
  return bound;
}

void TlsServer::Start(const ServiceContext& context, RecordLog& records, bool verbose) {
  context_ = &context;
  records_ = &records;
  verbose_ = verbose;
  for (const int fd : listen_fds_) std::thread(&TlsServer::AcceptLoop, this, fd).detach();
}

void TlsServer::ReleaseStalls() { g_stall_generation.fetch_add(1); }

void TlsServer::AcceptLoop(int listen_fd) {
  while (true) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::thread(&TlsServer::Serve, this, fd).detach();
  }
}

void TlsServer::Serve(int raw_fd) {
  Socket socket(raw_fd);
  const timeval timeout{kSocketTimeoutSeconds, 0};
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

  int stall_seconds = 60;
  if (RunFault(*context_, &stall_seconds).kind == FaultKind::kHandshakeStall) {
    records_->Write(Event("handshake_stall"));
    Stall(socket.fd(), stall_seconds);
    return;
  }

  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx_.get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1) return;
  if (SSL_accept(ssl.get()) != 1) {
    Json::Value record = Event("tls_failed");
    record["reason"] = OpenSslError();
    records_->Write(record);
    return;
  }

  HttpRequest request;
  const ByteSource source = [&ssl](char* buffer, size_t size) -> size_t {
    const int n = SSL_read(ssl.get(), buffer, static_cast<int>(size));
    return n > 0 ? static_cast<size_t>(n) : 0;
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
    WriteAll(ssl.get(), HttpReply::With(status, "text/plain", "bad request\n").Head());
    SSL_shutdown(ssl.get());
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
    case FaultKind::kSlowBody:
      if (!WriteAll(ssl.get(), reply.Head()) || !WriteSlowly(ssl.get(), reply.body)) return;
      break;
    case FaultKind::kGzipEncoding:
      reply.body = Deflate(reply.body, true);
      reply.headers.emplace_back("Content-Encoding", "gzip");
      if (!WriteAll(ssl.get(), reply.Head() + reply.body)) return;
      break;
    default:
      if (!WriteAll(ssl.get(), reply.Head() + (reply.send_body ? reply.body : ""))) return;
      break;
  }
  SSL_shutdown(ssl.get());
}

}  // namespace config_service
