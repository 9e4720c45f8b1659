// The digest a resource's package file is checked against: an encrypted
// package is described by secretMd5, any other by md5. The download, the
// whole-file check and the local validator of an installed package all
// use this one rule.
#pragma once

#include <string>

#include "assetra/core/model/assetra_config_item.h"

inline const std::string& assetraPackageMd5(const AssetraConfigItem& config) {
  return config.isEncrypted != 0 ? config.secretMd5 : config.md5;
}
