// One HTTP client while its request runs, and a stop that never waits:
// the library's stop() blocks during a connect or TLS handshake and is lost
// when it comes before the socket opens, so it runs on its own network
// thread and repeats until the request returns. Finish on the request's
// thread; StopInBackground from any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace httplib {
class Client;
}

namespace konfa {

class ActiveHttpCall : public std::enable_shared_from_this<ActiveHttpCall> {
 public:
  explicit ActiveHttpCall(std::shared_ptr<httplib::Client> client);
  ActiveHttpCall(const ActiveHttpCall&) = delete;
  ActiveHttpCall& operator=(const ActiveHttpCall&) = delete;

  // The request has returned; a background stop ends.
  void Finish();

  // Stops the client from a new network thread, which keeps the client
  // alive until it is done. Returns at once. Throws std::system_error when
  // no thread can be started.
  void StopInBackground();

 private:
  // Whether the request returned within `timeout_ms`.
  bool WaitFinished(int timeout_ms);

  const std::shared_ptr<httplib::Client> client_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
};

}  // namespace konfa
