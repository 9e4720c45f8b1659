// The listeners of the local configuration service: binds 127.0.0.1
// ports, TLS ones and plain HTTP ones, serves each connection (one
// request) on its own thread, streams file bodies from disk, and applies
// the transport faults. Stalls end when the peer goes, after the file's
// stall_seconds, or at once on ReleaseStalls().
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/config_service/pull_service.h"
#include "tools/config_service/record_log.h"

namespace config_service {

class ServiceServer {
 public:
  // Throws std::runtime_error when the certificate or its key cannot be used.
  ServiceServer(const std::string& cert_path, const std::string& cert_key_path);
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds each port on 127.0.0.1 (0: any free port) for TLS, or for plain
  // HTTP, and returns the ports bound, in order. A port in use is tried
  // again for up to `bind_retry_ms`. Throws std::runtime_error.
  std::vector<int> Listen(const std::vector<int>& ports, int bind_retry_ms);
  std::vector<int> ListenPlain(const std::vector<int>& ports, int bind_retry_ms);

  // Starts accepting on every bound port; returns at once. The server and
  // what it is given must live until the process ends.
  void Start(const ServiceContext& context, RecordLog& records, bool verbose);

  // Ends every stall now in progress.
  static void ReleaseStalls();

 private:
  struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  struct Listener {
    int fd;
    bool secure;
  };

  std::vector<int> Bind(const std::vector<int>& ports, int bind_retry_ms, bool secure);
  void AcceptLoop(Listener listener);
  void Serve(int fd, bool secure);

  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::vector<Listener> listeners_;
  const ServiceContext* context_ = nullptr;
  RecordLog* records_ = nullptr;
  bool verbose_ = false;
};

}  // namespace config_service
