// Prints the root that the download-storage layout picks when the host
// gives none (it depends on the process's "HOME").
#include <cstdio>

#include "assetra/core/mediator/assetra_download_storage_mediator.h"

int main() {
  AssetraDownloadStorageMediator mediator(nullptr, "");
  std::printf("%s\n", mediator.rootPath().c_str());
  return 0;
}
