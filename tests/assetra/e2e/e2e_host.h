// How the end-to-end tests and their second process set the resource
// client up: as a host does, with the library's default logger, key-value
// store, downloader and unzipper injected into one parameter record for
// AssetraCenter, the key-value and resource roots below one folder, and
// the one application identity every test uses.
#pragma once

#include <memory>
#include <string>

class AssetraAppInfo;
class AssetraParam;

namespace assetra::testing {

inline constexpr char kHostAppId[] = "app1";
inline constexpr char kHostAppKey[] = "app-key";
inline constexpr char kHostEnv[] = "test";

struct HostSettings {
  std::string root;      // "<root>/kv" and "<root>/res"
  std::string deviceId;  // also the configuration client's user
  bool multiProcess = false;
  // May clean at start although several processes share the root.
  bool mainProcess = false;
};

// A record that initSDK accepts. The configuration client sends nothing
// on its own (no start-up or periodic pull). Errors of the log go to
// standard error, tagged with `logTag`.
std::shared_ptr<AssetraParam> HostParam(const HostSettings& settings, const std::string& logTag);

// The app info of the instance assetraWithAppId(kHostAppId, kHostAppKey,
// kHostEnv) makes.
std::shared_ptr<AssetraAppInfo> HostAppInfo();

// The instance's app root folder under a record's resource root; empty
// before initSDK.
std::string HostAppRoot(const std::shared_ptr<AssetraParam>& param);

}  // namespace assetra::testing
