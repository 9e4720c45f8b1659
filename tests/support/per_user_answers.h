// A FakeNetwork script that plays the configuration service for every
// pull: it opens the envelope with the service double and answers with one
// item of the request's user, "<guid>.k1" = "<guid><value_suffix>", and
// the context "<guid>-ctx", so data that lands with the wrong user shows.
#pragma once

#include <functional>
#include <string>

#include "tests/support/fake_network.h"
#include "tests/support/pull_response.h"
#include "tests/support/service_double.h"

namespace konfa::testing {

// `service` must outlive the script. `later`: answer on a thread of its
// own, else inside Request. `more`, when given, adds to each reply before
// it is sealed.
FakeNetwork::Script AnswerEachUser(
    const ServiceDouble& service, std::string value_suffix, bool later = true,
    std::function<void(const std::string& user, TestResponse* reply)> more = {});

// The user a recorded request was made for ("" when it does not open).
std::string RequestUser(const ServiceDouble& service, const FakeNetwork::Call& call);

}  // namespace konfa::testing
