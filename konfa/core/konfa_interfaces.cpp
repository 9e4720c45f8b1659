/*
 * Holds the out-of-line special members of the exported records and the virtual destructors of the
 * exported interfaces. Under the Itanium C++ ABI such a destructor also places the interface's
 * vtable in this unit.
 */
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

NetworkResult::NetworkResult() = default;
NetworkResult::NetworkResult(int32_t c, std::string m) : code(c), message(std::move(m)) {}
NetworkResult::NetworkResult(const NetworkResult&) = default;
// Moves the message but copies the code, so the source keeps its code.
NetworkResult::NetworkResult(NetworkResult&&) noexcept = default;
NetworkResult& NetworkResult::operator=(const NetworkResult&) = default;
NetworkResult& NetworkResult::operator=(NetworkResult&&) noexcept = default;
NetworkResult::~NetworkResult() = default;

// Leaves all three pointers null, which stands for "use the default".
DependencyInjector::DependencyInjector() = default;
DependencyInjector::DependencyInjector(const DependencyInjector&) = default;
DependencyInjector::DependencyInjector(DependencyInjector&&) noexcept = default;
DependencyInjector& DependencyInjector::operator=(const DependencyInjector&) = default;
DependencyInjector& DependencyInjector::operator=(DependencyInjector&&) noexcept = default;
// Members are released in reverse order of declaration: factory, network, log.
DependencyInjector::~DependencyInjector() = default;

ILog::~ILog() = default;
INetworkCallback::~INetworkCallback() = default;
INetwork::~INetwork() = default;
IKonfa::~IKonfa() = default;

}  // namespace konfa
