/*
 * Gives the exported service interface its out-of-line virtual destructor.
 */
#include "konfa/konfa_api.h"

namespace konfa {

IKonfaService::~IKonfaService() = default;

}  // namespace konfa
