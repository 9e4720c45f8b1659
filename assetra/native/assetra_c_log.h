// The flat C interface's own log lines: each finished text goes straight
// to the host's log slot (read anew for every line), not through the
// resource client's logger, so lines are written before initialisation
// too. Without a sink a line is dropped. Callable from any thread; the
// text is valid while the sink runs.
#pragma once

#include <cstdint>
#include <string>

namespace assetra_native {

// Tags of the two halves of the interface, written directly before the
// message.
inline constexpr char kServiceTag[] = "[AssetraService_C]";
inline constexpr char kOperationTag[] = "[Assetra_C]";

void log(int32_t level, const std::string& text) noexcept;
inline void logDebug(const std::string& text) noexcept { log(1, text); }
inline void logInfo(const std::string& text) noexcept { log(2, text); }
inline void logError(const std::string& text) noexcept { log(4, text); }

}  // namespace assetra_native
