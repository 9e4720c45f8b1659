// Every exported function of the flat C interface runs its body through
// guarded: nothing the body raises (std::bad_alloc from a conversion
// included) reaches the host, which gets the function's failure result.
#pragma once

namespace assetra_native {

template <typename Result, typename Body>
Result guarded(Result failure, const Body& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void guardedVoid(const Body& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace assetra_native
