// The resource client's log call. A line travels through the process-wide
// centre, its parameter record and that record's mediator centre to the
// log mediator, which hands it to the injected logger with the tag
// "[Assetra]". While any link is missing the line is dropped. Never
// throws; callable from any thread, destructors and error handlers.
#pragma once

#include <string>

// level: 0 verbose .. 5 fatal. function: the qualified operation name.
void assetraLog(int level, const char* file, int line, const char* function,
                const std::string& message) noexcept;

#define ASSETRA_LOG(level, function, message) \
  ::assetraLog((level), __FILE__, __LINE__, (function), (message))
