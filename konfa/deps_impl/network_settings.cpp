/*
 * Holds the base URLs and the CA bundle path for the whole process in one instance behind one
 * mutex. Each public call fetches the instance, takes the lock, then copies a string out or moves
 * one in. Callers therefore never hold a reference into the shared values, and a later setter
 * leaves strings already returned unchanged.
 */
#include "konfa/deps_impl/network_settings.h"

#include <mutex>
#include <utility>

#include "konfa_network_settings.h"

namespace konfa {
namespace {

struct Values {
  std::string production = build_settings::kProductionBaseUrl;
  std::string test = build_settings::kTestBaseUrl;
  std::string pre_release = build_settings::kPreReleaseBaseUrl;
  std::string ca_bundle = build_settings::kCaBundlePath;
};

struct Settings {
  std::mutex mutex;
  Values values;
};

// Never destroyed: a network thread may still read it while the process
// exits.
Settings& Instance() {
  static Settings* const settings = new Settings;
  return *settings;
}

// Returns a reference into the shared values, so use it only while the mutex is held.
std::string& Slot(Values& values, KNHostEnvironment host_environment) {
  switch (host_environment) {
    case KN_HOST_ENV_TEST:
      return values.test;
    case KN_HOST_ENV_PRE_RELEASE:
      return values.pre_release;
    default:
      return values.production;
  }
}

}  // namespace

std::string NetworkSettings::BaseUrl(KNHostEnvironment host_environment) {
  Settings& settings = Instance();
  std::lock_guard<std::mutex> lock(settings.mutex);
  return Slot(settings.values, host_environment);
}

void NetworkSettings::SetBaseUrl(KNHostEnvironment host_environment, std::string base_url) {
  Settings& settings = Instance();
  std::lock_guard<std::mutex> lock(settings.mutex);
  Slot(settings.values, host_environment) = std::move(base_url);
}

std::string NetworkSettings::CaBundlePath() {
  Settings& settings = Instance();
  std::lock_guard<std::mutex> lock(settings.mutex);
  return settings.values.ca_bundle;
}

void NetworkSettings::SetCaBundlePath(std::string path) {
  Settings& settings = Instance();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.values.ca_bundle = std::move(path);
}

void NetworkSettings::ResetToBuildValues() {
  Settings& settings = Instance();
  std::lock_guard<std::mutex> lock(settings.mutex);
  // A fresh Values reruns its member initialisers, so all four strings change together under one
  // lock.
  settings.values = Values();
}

}  // namespace konfa
