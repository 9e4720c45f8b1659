// GoogleMock doubles of the resource client's injected interfaces.
#pragma once

#include <gmock/gmock.h>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/protocol/assetra_auto_unzip_protocol.h"
#include "assetra/core/protocol/assetra_download_storage_protocol.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "assetra/core/protocol/assetra_version_control_protocol.h"
#include "assetra/core/protocol/vant_download_protocol.h"
#include "assetra/core/protocol/vant_file_protocol.h"
#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/core/protocol/vant_thread_pool_protocol.h"

namespace assetra::testing {

// Expectations are checked when a mock is destroyed, so one that a longer-lived owner still holds
// when the test ends is not checked at that point.
class MockLogProtocol : public VANTLogProtocol {
 public:
  // `file` and `function` are C strings, and a bare literal as matcher compares addresses; StrEq
  // compares the text.
  MOCK_METHOD(void, log,
              (VANTLogLevel level, std::string tag, const char* file, const char* function,
               int line, std::string message),
              (override));
  MOCK_METHOD(void, setLogLevel, (VANTLogLevel level), (override));
  MOCK_METHOD(void, flushLog, (), (override));
};

// Unpacks nothing. Without an action the call returns a null error pointer and destPath stays as
// it was, so a test that needs files there must write them in its action.
class MockFileProtocol : public VANTFileProtocol {
 public:
  MOCK_METHOD(std::shared_ptr<AssetraError>, unzipFileAtPath,
              (const std::string& zipPath, const std::string& destPath, bool acceptExisting,
               const std::string& extra),
              (override));
};

// Stands for the handle of a running download; cancel returns false unless told otherwise.
class MockDownloadTask : public VANTDownloadTaskProtocol {
 public:
  MOCK_METHOD(bool, cancel, (), (override));
};

// Fetches nothing and never calls `progress` or `completion` by itself. A test has to invoke them
// from an action, or save them and call them later, or the code under test waits for a download
// that does not end.
class MockDownloadProtocol : public VANTDownloadProtocol {
 public:
  MOCK_METHOD(VANTNetworkStatus, networkStatus, (), (override));
  // Returns a null task by default; hand out a MockDownloadTask when the caller is expected to
  // cancel.
  MOCK_METHOD(std::shared_ptr<VANTDownloadTaskProtocol>, downloadWithUrl,
              (const std::string& url, const std::string& path, VANTDownloadPriority priority,
               VANTDownloadProgress progress, VANTDownloadCompletion completion),
              (override));
};

// Drops tasks unless an action runs them. Running one inside the action keeps the test on a single
// thread, but the task then executes within the dispatch call, under any lock the caller holds.
// Saving it and running it afterwards avoids that.
class MockThreadPool : public VANTThreadPoolProtocol {
 public:
  MOCK_METHOD(void, dispatchSimpleTask, (std::function<void()> task), (override));
  MOCK_METHOD(void, dispatchUtilityTask, (std::function<void()> task), (override));
  MOCK_METHOD(void, dispatchIOTask, (std::function<void()> task), (override));
};

// Without an action the minimum version is 0.
class MockVersionControl : public AssetraVersionControlProtocol {
 public:
  MOCK_METHOD(int, minVersionWithAppInfo,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::string resId), (override));
};

// The four methods take the same arguments but are mocked separately, so an action set on one does
// not cover the others, which go on returning an empty path. Giving each a distinct path shows
// which one the code under test used.
class MockDownloadStorage : public AssetraDownloadStorageProtocol {
 public:
  MOCK_METHOD(std::string, downloadFilePath,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
               int version, std::string url),
              (override));
  MOCK_METHOD(std::string, resourceFolderPath,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
               int version, std::string url),
              (override));
  MOCK_METHOD(std::string, versionFolderPath,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
               int version, std::string url),
              (override));
  MOCK_METHOD(std::string, diffFilePath,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
               int version, std::string url),
              (override));
};

// Answers false by default, so a test of automatic unpacking has to set true.
class MockAutoUnzip : public AssetraAutoUnzipProtocol {
 public:
  MOCK_METHOD(bool, needUnzip,
              (std::shared_ptr<AssetraAppInfo> appInfo, std::shared_ptr<AssetraModel> model),
              (override));
};

// Remembers nothing: a value passed to a setter does not come back from the matching getter unless
// actions link the two. By default setters return false, containsKey says false, and getters give
// empty, zero or null results.
class MockKVStorage : public AssetraKVStorageProtocol {
 public:
  MOCK_METHOD(bool, containsKey, (std::string key), (override));
  MOCK_METHOD(std::vector<std::string>, allKeys, (), (override));
  MOCK_METHOD(bool, setData, (const std::vector<uint8_t>& data, std::string key), (override));
  MOCK_METHOD(std::vector<uint8_t>, dataForKey, (std::string key), (override));
  MOCK_METHOD(void, removeValueForKey, (std::string key), (override));
  MOCK_METHOD(void, removeValuesForKeys, (std::vector<std::string> keys), (override));
  // The key comes first here, while setData, setDouble, setBool and setObject take it last. Both
  // arguments are strings, so matchers in the wrong order still compile.
  MOCK_METHOD(bool, setString, (std::string key, std::string value), (override));
  MOCK_METHOD(std::string, stringForKey, (std::string key), (override));
  MOCK_METHOD(bool, setDouble, (double value, std::string key), (override));
  MOCK_METHOD(double, doubleForKey, (std::string key), (override));
  MOCK_METHOD(bool, setBool, (bool value, std::string key), (override));
  MOCK_METHOD(bool, boolForKey, (std::string key), (override));
  MOCK_METHOD(bool, setObject, (std::shared_ptr<AssetraConfigItem> value, std::string key),
              (override));
  MOCK_METHOD(std::shared_ptr<AssetraConfigItem>, objectForKey, (std::string key), (override));
  MOCK_METHOD(void, clearAll, (), (override));
  MOCK_METHOD(void, trim, (), (override));
  MOCK_METHOD(void, clearMemoryCache, (), (override));
  MOCK_METHOD(void, sync, (), (override));
  // The callback is discarded unless an action keeps it, so a test that simulates an update must
  // save it and call it.
  MOCK_METHOD(void, setUpdateCallback, (std::function<void()> callback), (override));
};

// Hands out null stores by default, as NullKVStorageFactory does; return a MockKVStorage to
// observe reads and writes.
class MockKVStorageFactory : public AssetraKVStorageFactoryProtocol {
 public:
  MOCK_METHOD(std::shared_ptr<AssetraKVStorageProtocol>, createKVStorageWithName,
              (std::string name, bool multiProcess), (override));
  // Replaces the base class version, which does not run unless an action calls it.
  MOCK_METHOD(void, initializeKVStorage, (std::string rootPath), (override));
};

}  // namespace assetra::testing
