// The file endpoint of the local configuration service: GET
// "/files/<name>" answers with the bytes of that file of the --files
// folder (404 for a name that is missing or would leave the folder). The
// request's "fault" query parameter picks its fault mode. Stateless; any
// thread.
#pragma once

#include "tools/config_service/http_message.h"
#include "tools/config_service/pull_service.h"

namespace config_service {

inline constexpr char kFilesPrefix[] = "/files/";

// Fills the reply (a body_file reply on success) and, when the query
// names one, the fault.
void HandleFileRequest(const HttpRequest& request, const ServiceContext& context,
                       HandledRequest* handled);

}  // namespace config_service
