// KONFA_LOG_EXCEPTIONS(operation, statement...): runs the statement and lets
// nothing escape. A standard exception is logged at ERROR as
// "Exception in <operation>: <text>", anything else as "Unknown exception in
// <operation>". A macro, so the line names the caller's function. For calls
// into listeners and collaborators whose failure must not stop the caller.
#pragma once

#include <exception>

#include "konfa/core/internal/util/log.h"

#define KONFA_LOG_EXCEPTIONS(operation, ...)                                  \
  do {                                                                   \
    try {                                                                \
      __VA_ARGS__;                                                       \
    } catch (const std::exception& konfa_exception) {                    \
      KONFA_LOGE("Exception in %s: %s", (operation), konfa_exception.what()); \
    } catch (...) {                                                      \
      KONFA_LOGE("Unknown exception in %s", (operation));                     \
    }                                                                    \
  } while (0)
