/*
 * Defines the dependency holder's copy, move and destruction, slot by slot: a copy adds an owner
 * to each injected object, while a move leaves the source's slots empty.
 */
#include "assetra/core/model/assetra_depend_protocol.h"

AssetraDependProtocol::AssetraDependProtocol() = default;
AssetraDependProtocol::AssetraDependProtocol(const AssetraDependProtocol&) = default;
AssetraDependProtocol::AssetraDependProtocol(AssetraDependProtocol&&) noexcept = default;
AssetraDependProtocol& AssetraDependProtocol::operator=(const AssetraDependProtocol&) = default;
AssetraDependProtocol& AssetraDependProtocol::operator=(AssetraDependProtocol&&) noexcept = default;
AssetraDependProtocol::~AssetraDependProtocol() = default;
