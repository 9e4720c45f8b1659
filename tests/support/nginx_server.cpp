/*
 * Finds nginx, picks two loopback ports, writes a configuration for them and polls the started
 * child until both ports accept a connection. The constructor drives this: each attempt draws
 * fresh ports, then TryStart writes the configuration and starts nginx, so both port members must
 * be set before WriteConfig runs. A port lost to another program leads to a further attempt, while
 * other failures throw. The stored process id is -1 whenever there is no child to stop.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/config_service.h"
#include "tests/support/process.h"

namespace ka::testing {
namespace {

constexpr int kStartAttempts = 5;
// Limits one attempt, not the whole construction; running into it throws instead of trying other
// ports.
constexpr auto kStartTimeout = std::chrono::seconds(20);
// nginx applies limit_rate to each request, so a 640 KiB file takes roughly ten seconds and two
// parallel downloads each get the full rate.
constexpr int kSlowBytesPerSecond = 64 * 1024;
constexpr char kCertificate[] = "server.pem";  // in dev/
constexpr char kCertificateKey[] = "server_key.pem";

// PATH is not consulted: the first executable in this list wins, and its full path is what
// StartServerProcess needs, since that calls execv. Empty means none was found.
std::string NginxPath() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return std::string();
}

// A port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, which makes the kernel choose a free one; getsockname then reads back which
  // it was.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  // nginx can bind the port only once it is released here. Another program may take it first,
  // which is why the constructor retries.
  close(fd);
  if (!bound) throw std::runtime_error("no free port");
  return ntohs(address.sin_port);
}

// Makes a bare TCP connection and drops it. On the TLS port no handshake takes place, so true
// proves a listener and says nothing about the certificate.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// As root, nginx's workers would run as "nobody" and could not read a
// test's private folders: they run as the current user instead.
std::string UserLine() {
  const passwd* user = getpwuid(geteuid());
  const group* primary = getgrgid(getegid());
  // An id without a name in the user or group database gives no user line, and nginx then falls
  // back to its built-in default.
  if (user == nullptr || primary == nullptr) return std::string();
  return std::string("user ") + user->pw_name + " " + primary->gr_name + ";\n";
}

std::string Locations(const NginxOptions& options, int https_port, int http_port) {
  // nginx resolves a relative root against its own prefix folder, not the test's working
  // directory, so the path must be absolute.
  const std::string root = std::filesystem::absolute(options.root).string();
  // $1 is what the location's pattern captured, and $is_args is "?" only when there is a query:
  // /moved302/a.zip?x=1 leads to /a.zip?x=1, and without the query to plain /a.zip.
  const std::string keep = "$1$is_args$args";
  return "    location / { root " + root + "; }\n" +
         "    location /slow/ { alias " + root + "/; limit_rate " +
         std::to_string(kSlowBytesPerSecond) + "; }\n" +
         "    location ~ ^/moved301/(.*)$ { return 301 /" + keep + "; }\n" +
         "    location ~ ^/moved302/(.*)$ { return 302 /" + keep + "; }\n" +
         "    location ~ ^/relative301/(.*)$ { absolute_redirect off; return 301 /" + keep +
         "; }\n" + "    location ~ ^/to_https/(.*)$ { return 302 https://127.0.0.1:" +
         std::to_string(https_port) + "/" + keep + "; }\n" +
         "    location ~ ^/to_http/(.*)$ { return 301 http://127.0.0.1:" +
         std::to_string(http_port) + "/" + keep + "; }\n";
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) {
  if (!Available()) throw std::runtime_error("nginx is not installed (scripts/install-deps.sh)");
  // nginx creates the last folder of a temporary path but not its parents, so tmp has to exist
  // before the start.
  for (const char* dir : {"tmp", "logs"}) std::filesystem::create_directories(prefix_.Join(dir));
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    https_port_ = FreePort();
    http_port_ = FreePort();
    // FreePort releases the first port before the second call, so both calls may return the same
    // number; such a pair uses up an attempt without starting nginx.
    if (https_port_ != http_port_ && TryStart(options)) return;
  }
  throw std::runtime_error("nginx found no free ports");
}

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Available() { return !NginxPath().empty(); }

std::string NginxServer::HttpsBaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(https_port_);
}

std::string NginxServer::HttpBaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(http_port_);
}

void NginxServer::WriteConfig(const NginxOptions& options) const {
  const std::string p = prefix_.path() + "/";
  const std::string locations = Locations(options, https_port_, http_port_);
  std::string config = UserLine() + "worker_processes 1;\npid " + p + "nginx.pid;\n" +
                       "events { worker_connections 256; }\n" + "http {\n" +
                       "  access_log " + p + "logs/access.log;\n" + "  default_type application/octet-stream;\n" +
                       "  server_tokens off;\n  sendfile on;\n  keepalive_timeout 5;\n";
  // Without these lines nginx would use its compiled-in folders, which an ordinary user often
  // cannot write.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config += std::string("  ") + kind + "_temp_path " + p + "tmp/" + kind + ";\n";
  }
  config += "  server {\n    listen 127.0.0.1:" + std::to_string(https_port_) + " ssl;\n" +
            "    ssl_certificate " + DevFile(kCertificate) + ";\n" +
            "    ssl_certificate_key " + DevFile(kCertificateKey) + ";\n" +
            locations + "  }\n";
  config += "  server {\n    listen 127.0.0.1:" + std::to_string(http_port_) + ";\n" + locations +
            "  }\n}\n";
  WriteFile(p + "nginx.conf", config);
}

bool NginxServer::TryStart(const NginxOptions& options) {
  WriteConfig(options);
  const std::string error_log = prefix_.Join("logs/error.log");
  // A log left by an earlier attempt could still hold "Address already in use" and make a
  // different failure look like a taken port.
  std::filesystem::remove(error_log);
  // "daemon off;" keeps nginx in the foreground, so the id returned here stays that of the running
  // server; a daemon's first process would exit at once and look like a failed start. "-e" also
  // catches errors raised before the configuration is read.
  pid_ = StartServerProcess({NginxPath(), "-p", prefix_.path() + "/", "-c",
                             prefix_.Join("nginx.conf"), "-e", error_log, "-g", "daemon off;"},
                            -1);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so its id may be reused; clearing it keeps Stop from
      // signalling a stranger.
      pid_ = -1;
      const std::string log = std::filesystem::exists(error_log) ? ReadFile(error_log) : "";
      if (log.find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("nginx did not start: " + log);
    }
    if (Accepts(https_port_) && Accepts(http_port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Needed before the throw: when the constructor throws, the destructor does not run, and nobody
  // else would stop this child.
  Stop();
  throw std::runtime_error("nginx did not listen in time");
}

// May be called repeatedly, and again by the destructor: StopServerProcess ignores ids of 0 or
// below.
void NginxServer::Stop() {
  StopServerProcess(pid_, SIGTERM);
  pid_ = -1;
}

}  // namespace ka::testing
