// Runs Debian's nginx as a child process for tests and benchmarks: one TLS
// and one plain server on free 127.0.0.1 ports, both serving a folder,
// with redirect locations and a rate-limited one. Its configuration, pid
// file, temporary folders and logs live under a private prefix folder.
// Make it on the test's main thread: nginx ends with the thread that
// started it. Stopped by its process id.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace ka::testing {

// Locations of both servers (each followed by a path below the folder):
//   /<path>                   the file
//   /slow/<path>              the file at 64 KiB/s
//   /moved301/<rest>          301 to /<rest> (absolute Location)
//   /moved302/<rest>          302 to /<rest> (absolute Location)
//   /relative301/<rest>       301 to /<rest> (Location "/<rest>")
//   /to_https/<rest>          302 to the TLS server's /<rest>
//   /to_http/<rest>           301 to the plain server's /<rest>
// The prefixes stack into chains: /moved301/to_http/a.zip. The query goes
// along with every redirect.
// The TLS server presents dev/server.pem.
struct NginxOptions {
  std::string root;  // the folder served
};

class NginxServer {
 public:
  // Starts nginx and waits until both ports accept. A port that another
  // program took meanwhile is replaced by a new one. Throws
  // std::runtime_error with nginx's error log when it does not come up.
  explicit NginxServer(NginxOptions options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Whether the nginx program is installed.
  static bool Available();

  // "https://127.0.0.1:<port>" and "http://127.0.0.1:<port>"
  std::string HttpsBaseUrl() const;
  std::string HttpBaseUrl() const;

  void Stop();

 private:
  // One start with the current ports: true when nginx listens; false when
  // a port was taken. Throws on any other failure.
  bool TryStart(const NginxOptions& options);
  void WriteConfig(const NginxOptions& options) const;

  TempDir prefix_;
  int pid_ = -1;
  int https_port_ = 0;
  int http_port_ = 0;
};

}  // namespace ka::testing
