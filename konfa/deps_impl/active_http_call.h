// One HTTP client while its request runs, and a stop that never waits:
// the library's stop() blocks during a connect or TLS handshake and is lost
// when it comes before the socket opens, so it runs on its own network
// thread and repeats until the request returns. Finish on the request's
// thread; StopInBackground from any thread. ActiveHttpCallSlot holds the
// caller's call in flight, so that a cancel from another thread finds it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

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

// The latest call of one caller, begun and ended on the request's thread,
// stopped from any thread. Check the caller's stop flag after Begin: a
// stop then either finds the call here or is seen by that check.
class ActiveHttpCallSlot {
 public:
  ActiveHttpCallSlot() = default;
  ActiveHttpCallSlot(const ActiveHttpCallSlot&) = delete;
  ActiveHttpCallSlot& operator=(const ActiveHttpCallSlot&) = delete;

  // A call for `client`, stored in place of the one before.
  std::shared_ptr<ActiveHttpCall> Begin(std::shared_ptr<httplib::Client> client) {
    auto call = std::make_shared<ActiveHttpCall>(std::move(client));
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = call;
    return call;
  }

  // Finishes `call` and empties the slot if it still holds it: a newer
  // call stays.
  void End(const std::shared_ptr<ActiveHttpCall>& call) {
    call->Finish();
    std::lock_guard<std::mutex> lock(mutex_);
    if (call_ == call) call_.reset();
  }

  // Takes the call out and stops it in the background. False when the slot
  // was empty. Throws std::system_error when no thread can be started (the
  // call is out of the slot all the same).
  bool StopInBackground() {
    std::shared_ptr<ActiveHttpCall> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      call.swap(call_);
    }
    if (!call) return false;
    call->StopInBackground();
    return true;
  }

  // Drops the call without stopping it.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    call_.reset();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<ActiveHttpCall> call_;
};

}  // namespace konfa
