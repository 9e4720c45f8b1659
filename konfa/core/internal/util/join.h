// Joins values with "," for log lines (ids, keys). Stateless.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace konfa {

template <typename T>
std::string JoinWithCommas(const std::vector<T>& values) {
  std::ostringstream out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out << ",";
    out << values[i];
  }
  return out.str();
}

}  // namespace konfa
