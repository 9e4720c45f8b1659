// Out-of-line destructors anchor each injected interface's virtual table
// and type information in the library.
#include "assetra/core/protocol/assetra_auto_unzip_protocol.h"
#include "assetra/core/protocol/assetra_download_storage_protocol.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "assetra/core/protocol/assetra_version_control_protocol.h"
#include "assetra/core/protocol/vant_download_protocol.h"
#include "assetra/core/protocol/vant_file_protocol.h"
#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/core/protocol/vant_thread_pool_protocol.h"

// The destructors are virtual, so a host's object released through one of these interfaces is
// destroyed as its real type.
VANTLogProtocol::~VANTLogProtocol() = default;
VANTFileProtocol::~VANTFileProtocol() = default;
VANTDownloadTaskProtocol::~VANTDownloadTaskProtocol() = default;
VANTDownloadProtocol::~VANTDownloadProtocol() = default;
VANTThreadPoolProtocol::~VANTThreadPoolProtocol() = default;
AssetraVersionControlProtocol::~AssetraVersionControlProtocol() = default;
AssetraDownloadStorageProtocol::~AssetraDownloadStorageProtocol() = default;
AssetraAutoUnzipProtocol::~AssetraAutoUnzipProtocol() = default;
AssetraKVStorageProtocol::~AssetraKVStorageProtocol() = default;

// Declaring the copy and move constructors suppresses the implicit default one, which a host's
// factory needs to construct its base. The declared move constructor also leaves the class without
// copy assignment.
AssetraKVStorageFactoryProtocol::AssetraKVStorageFactoryProtocol() = default;
AssetraKVStorageFactoryProtocol::AssetraKVStorageFactoryProtocol(
    const AssetraKVStorageFactoryProtocol&) = default;
AssetraKVStorageFactoryProtocol::AssetraKVStorageFactoryProtocol(
    AssetraKVStorageFactoryProtocol&&) noexcept = default;
AssetraKVStorageFactoryProtocol::~AssetraKVStorageFactoryProtocol() = default;
// Not pure, so a factory with nothing to prepare can leave it out. Under the Itanium C++ ABI this
// is the class's key function, being its first virtual that is neither pure nor inline, so the
// virtual table is emitted with this body.
void AssetraKVStorageFactoryProtocol::initializeKVStorage(std::string) {}
