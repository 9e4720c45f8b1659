// konfa_config_service: a local HTTPS configuration service for tests, the
// example host and anyone who wants to run the client against a service
// of their own machine. See README.md ("The local configuration service").
//
// Prints "PORT <n>" for every TLS port it listens on, "HTTP_PORT <n>" for
// every plain one, then "READY". SIGTERM,
// SIGINT or SIGHUP end it; SIGUSR1 ends every stall in progress.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/config_service/pull_service.h"
#include "tools/config_service/record_log.h"
#include "tools/config_service/service_config.h"
#include "tools/config_service/service_server.h"

namespace {

constexpr char kUsage[] =
    "usage: konfa_config_service --config FILE [--port N]... [--http-port N]...\n"
    "         [--files DIR] [--record FILE] [--fault MODE] [--cert PEM --cert-key PEM]\n"
    "         [--service-key PEM] [--sign-word WORD] [--bind-retry-ms N] [--verbose]\n"
    "  --port N          listen with TLS on 127.0.0.1:N (0, the default: any free\n"
    "                    port); may be given several times\n"
    "  --http-port N     also listen with plain HTTP on 127.0.0.1:N (0: any free\n"
    "                    port); may be given several times\n"
    "  --files DIR       serve GET /files/<name> from DIR\n"
    "  --record FILE     append one JSON line per request received\n"
    "  --fault MODE      fault mode of every request (overrides the file)\n"
    "  --cert, --cert-key  the TLS certificate and its key (default: the\n"
    "                    build's dev/server.pem and dev/server_key.pem)\n"
    "  --service-key PEM the RSA private key that opens pull keys (default:\n"
    "                    the build's dev/service_key.pem)\n"
    "  --sign-word WORD  the word mixed into pull signs (default: the build's)\n"
    "  --bind-retry-ms N keep trying a port in use for N milliseconds\n";

// The certificate, key and sign word defaults come from build-time macros, so only --config has to
// be given.
struct Options {
  std::string config_path;
  std::vector<int> ports;
  std::vector<int> http_ports;
  std::string files_dir;
  std::string record_path;
  std::string fault;
  std::string cert = std::string(KA_SERVICE_DEV_DIR) + "/server.pem";
  std::string cert_key = std::string(KA_SERVICE_DEV_DIR) + "/server_key.pem";
  std::string service_key = std::string(KA_SERVICE_DEV_DIR) + "/service_key.pem";
  std::string sign_word = KA_SERVICE_SIGN_WORD;
  int bind_retry_ms = 0;
  bool verbose = false;
};

// Never returns, so callers need no error path of their own. Asking for help also ends here, with
// the same exit status 2 but no error line.
[[noreturn]] void Usage(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "konfa_config_service: %s\n", error.c_str());
  std::fputs(kUsage, stderr);
  std::exit(2);
}

int ParseInt(const std::string& text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" leaves `end` at the closing NUL, which would
  // pass as 0. The upper bound keeps the cast to int exact.
  if (text.empty() || *end != '\0' || value < 0 || value > 1000000) {
    Usage(std::string("bad ") + what + " '" + text + "'");
  }
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options without a value have to be handled before the next argument is taken as one.
    if (arg == "--help" || arg == "-h") Usage("");
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (i + 1 >= argc) Usage("missing value after " + arg);
    // Takes the next argument whatever it looks like: "--port --verbose" tries to read "--verbose"
    // as a port and ends in Usage.
    const std::string value = argv[++i];
    if (arg == "--config") {
      options.config_path = value;
    } else if (arg == "--port") {
      const int port = ParseInt(value, "port");
      if (port > 65535) Usage("bad port '" + value + "'");
      // Repeated port options add up, while for the other options with a value the last one wins.
      options.ports.push_back(port);
    } else if (arg == "--http-port") {
      const int port = ParseInt(value, "port");
      if (port > 65535) Usage("bad port '" + value + "'");
      options.http_ports.push_back(port);
    } else if (arg == "--files") {
      options.files_dir = value;
    } else if (arg == "--record") {
      options.record_path = value;
    } else if (arg == "--fault") {
      options.fault = value;
    } else if (arg == "--cert") {
      options.cert = value;
    } else if (arg == "--cert-key") {
      options.cert_key = value;
    } else if (arg == "--service-key") {
      options.service_key = value;
    } else if (arg == "--sign-word") {
      options.sign_word = value;
    } else if (arg == "--bind-retry-ms") {
      options.bind_retry_ms = ParseInt(value, "retry time");
    } else {
      Usage("unknown option " + arg);
    }
  }
  if (options.config_path.empty()) Usage("--config is required");
  // Port 0 asks for any free port. Plain HTTP has no such default, so without --http-port there is
  // no plain listener.
  if (options.ports.empty()) options.ports.push_back(0);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);
  // sigwait below needs these signals blocked; left unblocked, their default action would end the
  // process. The mask must be set before the first thread starts, or a thread without it could
  // receive the signal.
  sigset_t control;
  sigemptyset(&control);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&control, sig);
  pthread_sigmask(SIG_BLOCK, &control, nullptr);  // inherited by every thread

  const Options options = ParseOptions(argc, argv);
  using namespace config_service;
  try {
    // The result is dropped on purpose: HandleRequest loads the file again for each request, so
    // edits take effect without a restart.
    LoadServiceConfig(options.config_path);  // a broken file fails now, not per request
    // Static, like the log and the server below, so that leaving the try block through an
    // exception does not destroy it.
    static ServiceContext context;
    context.config_path = options.config_path;
    context.key = ServiceKey::Load(options.service_key);
    context.sign_word = options.sign_word;
    context.files_dir = options.files_dir;
    if (!options.fault.empty()) {
      // Parsed once here. While it is set, HandleRequest uses it in place of the file's mode and
      // HandlePull ignores the pull's "service_fault".
      context.fault_override = ParseFault(options.fault);
      if (!context.fault_override) Usage("unknown fault mode '" + options.fault + "'");
    }
    static RecordLog records(options.record_path);
    static ServiceServer server(options.cert, options.cert_key);
    // The printed numbers are the ones Listen returned, which is how a caller learns the port
    // chosen for 0.
    for (const int port : server.Listen(options.ports, options.bind_retry_ms)) {
      std::printf("PORT %d\n", port);
    }
    // Filled before Start because a redirect_http fault reads the first of these ports to build
    // its Location.
    context.http_ports = server.ListenPlain(options.http_ports, options.bind_retry_ms);
    for (const int port : context.http_ports) std::printf("HTTP_PORT %d\n", port);
    server.Start(context, records, options.verbose);
    std::printf("READY\n");
    // stdout is fully buffered when it is a pipe or a file, so without this flush a parent process
    // waiting for "READY" would see nothing while the service runs.
    std::fflush(stdout);

    while (true) {
      int sig = 0;
      if (sigwait(&control, &sig) != 0) continue;
      // Ends the stalls in progress and goes back to waiting; the other three signals fall through
      // to the exit.
      if (sig == SIGUSR1) {
        ServiceServer::ReleaseStalls();
        continue;
      }
      // _exit runs no destructors and flushes no streams, so the record log has to be flushed by
      // hand first.
      records.Flush();
      std::fflush(stderr);
      _exit(0);  // connection threads may be mid-request; nothing to tear down
    }
  } catch (const std::exception& e) {
    // Exceptions during startup, such as a configuration that does not load, end with status 1;
    // command line errors end with 2.
    std::fprintf(stderr, "konfa_config_service: %s\n", e.what());
    return 1;
  }
}
