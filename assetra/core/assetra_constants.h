// Constant texts shared by the resource client's units: error domains,
// environment words, folder words, user-information keys, log tags, the
// lock-file suffix and the configuration record's JSON keys. Compile-time
// constants; nothing changes them.
#pragma once

namespace assetra_constants {

inline constexpr char kErrorDomain[] = "AssetraErrorDomain";
inline constexpr char kLocalResErrorDomain[] = "AssetraLocalResErrorDomain";
inline constexpr char kUnzipErrorDomain[] = "AssetraUnzipErrorDomain";
inline constexpr char kDownloaderErrorDomain[] = "com.assetra.error.downloader";
inline constexpr char kFileErrorDomain[] = "com.assetra.error.file";

inline constexpr char kEnvOnline[] = "online";
inline constexpr char kEnvTest[] = "test";
// What the configuration client is told for "online" and for "test".
inline constexpr char kKonfaEnvOnline[] = "";
inline constexpr char kKonfaEnvTest[] = "1";

// Package extensions that are unpacked when no auto-unzip decision is injected.
inline constexpr char kExtension7z[] = "7z";
inline constexpr char kExtensionZip[] = "zip";

// Folder words of the installed-resource tree.
inline constexpr char kFolderAssetra[] = "assetra";
inline constexpr char kFolderComp[] = "comp";
inline constexpr char kFolderDiff[] = "diff";
inline constexpr char kFolderResc[] = "resc";

inline constexpr char kLocalizedDescriptionKey[] = "LocalizedDescription";
inline constexpr char kMessageKey[] = "message";

inline constexpr char kLockSuffix[] = ".lock";

// Appended to the instance identifier to name its task-record store.
inline constexpr char kTaskStoreSuffix[] = "_task";

inline constexpr char kLogTag[] = "[Assetra]";
inline constexpr char kNativeLogTag[] = "[Assetra_C]";
inline constexpr char kNativeServiceLogTag[] = "[AssetraService_C]";

// Error 10002: a required setting or dependency is missing.
inline constexpr int kMissingSettingCode = 10002;
inline constexpr char kMissingDownloadProtocolText[] = "外部配置错误：未注入VANTDownloadProtocol";
inline constexpr char kReleasedCenterText[] =
    "AssetraMediatorCenter released: no thread mediator to run the load";

inline constexpr char kKonfaRequestContextKey[] = "kKonfaRequestContext";

// The system id with which the resource client speaks to the configuration client.
inline constexpr int kKonfaSystemId = 10010;

// Errors of "AssetraErrorDomain" that fetches and loads report.
inline constexpr int kEmptyDataCode = 1004;
inline constexpr char kEmptyDataText[] = "接口返回数据为空";
inline constexpr int kInvalidDataCode = 1005;
inline constexpr char kInvalidDataText[] = "接口返回数据校验失败";
inline constexpr int kInvalidIdCode = 1009;
inline constexpr char kInvalidResIdText[] = "Invalid res id";
inline constexpr char kInvalidSceneIdText[] = "Invalid sceneId id";

// JSON keys of the configuration record.
namespace json_keys {
inline constexpr char kId[] = "id";
inline constexpr char kTaskId[] = "task_id";
inline constexpr char kVersion[] = "version";
inline constexpr char kResVer[] = "res_ver";
inline constexpr char kSize[] = "size";
inline constexpr char kMd5[] = "md5";
inline constexpr char kDownloadUrl[] = "downloadUrl";
inline constexpr char kCompOrigFileDownUrl[] = "compOrigFileDownUrl";
inline constexpr char kCompressSize[] = "compressSize";
inline constexpr char kAutoDownload[] = "autoDownload";
inline constexpr char kClose[] = "close";
inline constexpr char kForbidMobileNetAutoDownload[] = "forbidMobileNetAutoDownload";
inline constexpr char kAppMinVer[] = "app_min_ver";
inline constexpr char kAppMaxVer[] = "app_max_ver";
inline constexpr char kRelativeLocalPath[] = "relativeLocalPath";
inline constexpr char kSourceRelativeLocalPath[] = "sourceRelativeLocalPath";
inline constexpr char kInnerMd5[] = "innerMd5";
inline constexpr char kFileExtra[] = "fileExtra";
inline constexpr char kIsEncrypted[] = "isEncrypted";
inline constexpr char kSecretKey[] = "secretKey";
inline constexpr char kSecretMd5[] = "secretMd5";
inline constexpr char kSubFiles[] = "sub_files";
inline constexpr char kForceUpdate[] = "forceUpdate";
inline constexpr char kNoNeedUnZip[] = "noNeedUnZip";
inline constexpr char kDownloadOrder[] = "downloadOrder";
inline constexpr char kTimestamp[] = "timestamp";
inline constexpr char kCdnId[] = "cdnId";
inline constexpr char kIsUnzippedBuiltInSource[] = "isUnzippedBuiltInSource";
inline constexpr char kIsPresetResource[] = "isPresetResource";
inline constexpr char kAllowAssetDowngrade[] = "allowAssetDowngrade";
inline constexpr char kDiffInfoList[] = "diffInfoList";
inline constexpr char kBigResDiffInfoList[] = "bigResDiffInfoList";
}  // namespace json_keys

}  // namespace assetra_constants
