// GoogleMock doubles of the configuration client's interfaces.
#pragma once

#include <gmock/gmock.h>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

// With no expectation or default action set, a call has no effect beyond a GoogleMock warning and
// GetLogLevel returns 0, so a test that depends on the level must set it.
class MockLog : public ILog {
 public:
  MOCK_METHOD(void, Log, (const std::string& line), (override));
  MOCK_METHOD(void, LevelLog, (int level, const std::string& line), (override));
  MOCK_METHOD(void, RawLog,
              (int level, const std::string& file, int line, const std::string& function,
               const std::string& message),
              (override));
  MOCK_METHOD(int, GetLogLevel, (), (override));
};

// Request only notes the call: the callback stays unanswered unless the test's action locks the
// weak pointer and calls it. GetBaseUrl gives an empty string by default.
class MockNetwork : public INetwork {
 public:
  // The inner parentheses keep the comma in the map type from splitting the macro's argument.
  MOCK_METHOD(void, Request,
              (KNHostEnvironment host_environment, int kind,
               (const std::map<std::string, std::string>& headers),
               (const std::map<std::string, std::string>& extra), const std::string& payload,
               const std::string& key, std::weak_ptr<INetworkCallback> callback),
              (override));
  MOCK_METHOD(void, ReportRequest,
              (KNHostEnvironment host_environment, int kind,
               (const std::map<std::string, std::string>& headers),
               (const std::map<std::string, std::string>& extra), const std::string& payload,
               std::weak_ptr<INetworkCallback> callback),
              (override));
  MOCK_METHOD(std::string, GetBaseUrl, (KNHostEnvironment host_environment), (override));
  MOCK_METHOD(void, CancelRequest, (), (override));
};

// Networks take the callback as a weak pointer, so a test must keep its own shared pointer to this
// mock for as long as it expects an answer.
class MockNetworkCallback : public INetworkCallback {
 public:
  MOCK_METHOD(void, OnSuccess, (std::string response, std::string key), (override));
  MOCK_METHOD(void, OnFail, (NetworkResult result), (override));
};

// Holds no data: a value set here does not come back from a later read unless the test scripts
// both. Unscripted setters return false, which a caller may take for a failed write, and
// unscripted reads give false, zero or empty values.
class MockKVStorage : public VANTKVStorageProtocol {
 public:
  MOCK_METHOD(bool, containsKey, (std::string key), (override));
  MOCK_METHOD(std::vector<std::string>, allKeys, (), (override));
  // The argument order differs between the setters: data, numbers, flags and objects come before
  // the key, while setString takes the key first. Both of its arguments are strings, so swapped
  // matchers still compile.
  MOCK_METHOD(bool, setData, (const std::vector<uint8_t>& data, std::string key), (override));
  MOCK_METHOD(std::vector<uint8_t>, dataForKey, (std::string key), (override));
  MOCK_METHOD(void, removeValueForKey, (std::string key), (override));
  MOCK_METHOD(void, removeValuesForKeys, (std::vector<std::string> keys), (override));
  MOCK_METHOD(bool, setString, (std::string key, std::string value), (override));
  MOCK_METHOD(std::string, stringForKey, (std::string key), (override));
  MOCK_METHOD(bool, setDouble, (double value, std::string key), (override));
  MOCK_METHOD(double, doubleForKey, (std::string key), (override));
  MOCK_METHOD(bool, setBool, (bool value, std::string key), (override));
  MOCK_METHOD(bool, boolForKey, (std::string key), (override));
  MOCK_METHOD(bool, setObject, (std::shared_ptr<Config> entry, std::string key), (override));
  MOCK_METHOD(Config, objectForKey, (std::string key), (override));
  MOCK_METHOD(void, clearAll, (), (override));
  MOCK_METHOD(void, trim, (), (override));
  MOCK_METHOD(void, clearMemoryCache, (), (override));
  // Unscripted, lock and unlock exclude nobody; they only note the call.
  MOCK_METHOD(void, lock, (), (override));
  MOCK_METHOD(void, unlock, (), (override));
  MOCK_METHOD(void, sync, (), (override));
};

// Unless scripted, createKVStorageWithName returns a null pointer, so a test that needs a store
// must return one itself, for instance a shared MockKVStorage.
class MockKVStorageFactory : public VANTKVStorageFactoryProtocol {
 public:
  MOCK_METHOD(std::shared_ptr<VANTKVStorageProtocol>, createKVStorageWithName, (std::string name),
              (override));
  MOCK_METHOD(void, initializeKVStorage, (std::string root_path), (override));
};

// Set the expectations before the client can report a change, since GoogleMock does not match
// earlier calls against them.
class MockDataChangeListener : public IDataChangeListener {
 public:
  MOCK_METHOD(void, OnDataAdd, (std::string key, KonfaData data), (override));
  MOCK_METHOD(void, OnDataChange, (std::string key, KonfaData old_data, KonfaData new_data),
              (override));
  MOCK_METHOD(void, OnDataDelete, (std::string key), (override));
  MOCK_METHOD(void, OnBizDataUpdate, (const std::string& biz_data), (override));
  MOCK_METHOD(void, OnAllDataUpdated, (), (override));
};

// An expected call count is verified at the latest when the mock is destroyed, so a reference
// still held elsewhere delays that check.
class MockLocalDataInitListener : public ILocalDataInitListener {
 public:
  MOCK_METHOD(void, OnLocalDataInitComplete, (int code), (override));
};

// The full, batch and single result mocks have the same two methods but separate base interfaces,
// so one cannot be passed for another.
class MockFullResultListener : public IRequestFullResultListener {
 public:
  MOCK_METHOD(void, OnSuccess, (int32_t code, std::vector<std::shared_ptr<KonfaData>> items),
              (override));
  MOCK_METHOD(void, OnFail, (int32_t code), (override));
};

// The items are shared pointers: comparing them checks identity, so a matcher must look through
// the pointer to compare a record's contents.
class MockBatchResultListener : public IRequestBatchResultListener {
 public:
  MOCK_METHOD(void, OnSuccess, (int32_t code, std::vector<std::shared_ptr<KonfaData>> items),
              (override));
  MOCK_METHOD(void, OnFail, (int32_t code), (override));
};

// Even here OnSuccess takes a vector, so an action or matcher must handle a list and not a bare
// pointer.
class MockSingleResultListener : public IRequestSingleResultListener {
 public:
  MOCK_METHOD(void, OnSuccess, (int32_t code, std::vector<std::shared_ptr<KonfaData>> items),
              (override));
  MOCK_METHOD(void, OnFail, (int32_t code), (override));
};

}  // namespace konfa::testing
