#include "assetra/core/load_manager/assetra_load_mode.h"

std::string AssetraLoadMode::name() const {
  switch (mode_) {
    case Update:
      return "Update";
    case RealTimeUpdate:
      return "RealTimeUpdate";
    case FetchConfig:
      return "FetchConfig";
    case Task:
      return "Task";
    case Preload:
      return "Preload";
    default:
      return "Lock";
  }
}
