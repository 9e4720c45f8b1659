// Include in exactly one source file of a program that runs the default
// downloader under the thread checker. Debian's HTTP library is a
// prebuilt, uninstrumented binary whose function-local static regular
// expressions (address and status-line parsers) are built by whichever
// thread needs them first, behind a guard the thread checker cannot see:
// a later match on another thread looks like a race on the expression's
// matchers.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:std::__detail::_BracketMatcher\n"
         "race:std::__detail::_CharMatcher\n";
}
#endif
