/*
 * Answers each call for the user named inside it: the service double opens the payload, the guid
 * selects item and context, and the reply is sealed with the key from that same envelope.
 */
#include "tests/support/per_user_answers.h"

#include "tests/support/pull_response.h"

namespace konfa::testing {

std::string RequestUser(const ServiceDouble& service, const FakeNetwork::Call& call) {
  const ServiceDouble::OpenedRequest opened = service.Open(call.payload);
  return opened.ok ? opened.request["pullParams"]["properties"]["guid"].asString()
                   : std::string();
}

FakeNetwork::Script AnswerEachUser(
    const ServiceDouble& service, std::string value_suffix, bool later,
    std::function<void(const std::string& user, TestResponse* reply)> more) {
  // Only the service is captured by reference; the rest is copied because the script runs after
  // this function has returned.
  return [&service, value_suffix, later, more](const FakeNetwork::Call& call) {
    const ServiceDouble::OpenedRequest opened = service.Open(call.payload);
    const std::string user = opened.request["pullParams"]["properties"]["guid"].asString();
    TestResponse reply;
    reply.items = {{user + ".k1", user + value_suffix}};
    reply.context = user + "-ctx";
    if (more) more(user, &reply);
    return FakeNetwork::Action::Answer(service.Answer(PullResponseJson(reply), opened.key), later);
  };
}

}  // namespace konfa::testing
