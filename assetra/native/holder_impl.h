// The handle behind the flat C interface's void*: one reference to an
// instance of the resource client (empty when its identity gave none).
// Made by getAssetraNative, freed by releaseAssetraNative; the host passes
// it back unchanged. Several handles may stand for one instance. A handle
// is read from any thread; it must not be used after it is released.
#pragma once

#include <memory>

#include "assetra/native/assetra_c_records.h"

class Assetra;

struct HolderImpl {
  std::shared_ptr<Assetra> instance;
  // Nothing sets it: releasing frees the holder. A holder kept alive
  // after its release would.
  bool released = false;
};

// Frees the holder and its reference; the instance stays with the centre.
// Null is ignored.
void releaseAssetraInstanceHolder(HolderImpl* holder) noexcept;

// The holder's instance, or empty with `failure` set to the 90000 error
// record saying why (a null handle, a released one, an empty instance).
// Throws std::bad_alloc when that record cannot be built.
std::shared_ptr<Assetra> getAssetraFromHolder(const HolderImpl* holder,
                                              AssetraCRecordPtr<AssetraModelC>& failure);
