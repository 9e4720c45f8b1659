// The TLS listener of the local configuration service: binds 127.0.0.1
// ports, serves each connection (one request) on its own thread, and
// applies the transport faults. Stalls end when the peer goes, after the
// file's stall_seconds, or at once on ReleaseStalls().
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/config_service/pull_service.h"
#include "tools/config_service/record_log.h"

namespace config_service {

class TlsServer {
 public:
  // Throws std::runtime_error when the certificate or its key cannot be used.
  TlsServer(const std::string& cert_path, const std::string& cert_key_path);
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Binds each port on 127.0.0.1 (0: any free port) and returns the ports
  // bound, in order. A port in use is tried again for up to
  // `bind_retry_ms`. Throws std::runtime_error.
  std::vector<int> Listen(const std::vector<int>& ports, int bind_retry_ms);

  // Starts accepting on every bound port; returns at once. The server and
  // what it is given must live until the process ends.
  void Start(const ServiceContext& context, RecordLog& records, bool verbose);

  // Ends every stall now in progress.
  static void ReleaseStalls();

 private:
  struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };

  void AcceptLoop(int listen_fd);
  void Serve(int fd);

  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::vector<int> listen_fds_;
  const ServiceContext* context_ = nullptr;
  RecordLog* records_ = nullptr;
  bool verbose_ = false;
};

}  // namespace config_service
