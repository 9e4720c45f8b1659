#include "assetra/default_injectImpl/assetra_file_impl.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "assetra/core/util/assetra_process_singleton.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/path.h"

namespace {

constexpr size_t kNameBufferSize = 256;
constexpr size_t kCopyBufferSize = 8192;
constexpr unsigned long kEncryptedFlag = 1;  // general-purpose bit 0

enum FileError {
  kOpenArchiveFailed = 1,
  kGlobalInfoFailed = 2,
  kFileInfoFailed = 3,
  kTargetExists = 4,
  kOpenEntryFailed = 5,
  kCreateFileFailed = 6,
  kNextEntryFailed = 7,
};

std::shared_ptr<AssetraError> fileError(FileError code, const std::string& path) {
  static const char* const kMessages[] = {
      "",
      "无法打开文件：",
      "Failed to get global info：",
      "Failed to get file info：",
      "文件已存在：",
      "Failed to open file in ZIP：",
      "Failed to create output file：",
      "Failed to go to next file in ZIP：",
  };
  return AssetraError::withDescription(assetra_constants::kFileErrorDomain, code,
                                       std::string(kMessages[code]) + path);
}

// An open archive, closed on every way out.
class Archive {
 public:
  explicit Archive(const std::string& path) : zip_(unzOpen64(path.c_str())) {}
  ~Archive() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  unzFile get() const { return zip_; }

 private:
  unzFile zip_;
};

// The archive's current entry, opened for reading and closed on every way out.
class OpenEntry {
 public:
  explicit OpenEntry(unzFile zip) : zip_(zip), open_(unzOpenCurrentFile(zip) == UNZ_OK) {}
  ~OpenEntry() { close(); }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  bool isOpen() const { return open_; }
  // Its result is not examined: a damaged entry is caught by the caller's
  // check of the unpacked files.
  void close() {
    if (open_) unzCloseCurrentFile(zip_);
    open_ = false;
  }

 private:
  unzFile zip_;
  bool open_;
};

bool isDriveName(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Whether the file is a zip archive without entries: its end record at
// the start, counting nothing, followed only by its comment. Classic
// minizip cannot open such an archive.
bool isEmptyArchive(const std::string& path) {
  std::ifstream in(platform::utf8ToWidePath(path), std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  constexpr std::streamoff kEndRecordSize = 22;
  if (size < kEndRecordSize) return false;
  unsigned char record[kEndRecordSize];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(record), kEndRecordSize)) return false;
  const auto word = [&record](int at) { return record[at] | (record[at + 1] << 8); };
  const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
  return signature && word(8) == 0 && word(10) == 0 && word(20) == size - kEndRecordSize;
}

// Whether `target` lies lexically below `dest`.
bool isBelow(const std::string& dest, const std::string& target) {
  std::string base = std::filesystem::path(dest).lexically_normal().string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? base : base + "/";
  const std::string normal = std::filesystem::path(target).lexically_normal().string();
  return normal.size() > prefix.size() && normal.compare(0, prefix.size(), prefix) == 0;
}

// Whether a folder of the entry's path below `dest` is a link (or cannot
// be examined). A file entry's last component is its target, which the
// create step never follows.
bool crossesLink(const std::string& dest, const std::vector<std::string>& parts, bool isFolder) {
  std::string path = dest;
  const size_t folders = isFolder ? parts.size() : parts.size() - 1;
  for (size_t i = 0; i < folders; ++i) {
    if (parts[i].empty()) continue;
    path += platform::kPathSeparatorText + parts[i];
    switch (platform::GetEntryKind(platform::utf8ToWidePath(path))) {
      case platform::EntryKind::kMissing:
        return false;  // nothing exists further down
      case platform::EntryKind::kDirectory:
        break;
      default:
        return true;
    }
  }
  return false;
}

// Names that must not be written: absolute, with a drive letter, with a
// ".." component, or leading outside `dest` in any other way.
bool isUnsafe(const std::string& dest, const std::string& name, const std::string& target) {
  if (name.empty() || name.front() == '/' || isDriveName(name)) return true;
  const std::vector<std::string> parts = AssetraPathRules::components(name);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return true;
  if (!isBelow(dest, target)) return true;
  return crossesLink(dest, parts, name.back() == '/');
}

bool existsNoFollow(const std::string& path) {
  return platform::GetEntryKind(platform::utf8ToWidePath(path)) != platform::EntryKind::kMissing;
}

// What a file entry's target looks like to "can it be opened for reading":
// anything but a folder, a dangling link included.
bool fileExistsAt(const std::string& path) {
  const platform::EntryKind kind = platform::GetEntryKind(platform::utf8ToWidePath(path));
  return kind != platform::EntryKind::kMissing && kind != platform::EntryKind::kDirectory;
}

enum class CopyResult { kDone, kWriteFailed };

CopyResult copyEntry(unzFile zip, platform::OutputFile* file) {
  char buffer[kCopyBufferSize];
  while (true) {
    const int n = unzReadCurrentFile(zip, buffer, sizeof(buffer));
    if (n <= 0) return CopyResult::kDone;  // a read error ends the copy like the end of the data
    if (!file->Write(buffer, static_cast<size_t>(n))) return CopyResult::kWriteFailed;
  }
}

void skipEntry(unzFile zip) {
  unzCloseCurrentFile(zip);
  unzGoToNextFile(zip);
}


// Steps of one entry. `written` tells whether a file was written; an
// entry not written has been closed and left for the next one already.
std::shared_ptr<AssetraError> unpackEntry(unzFile zip, const std::string& zipPath,
                                          const std::string& destPath, bool acceptExisting,
                                          bool* written) {
  *written = false;
  unz_file_info64 info{};
  char rawName[kNameBufferSize] = {};
  // One byte fewer than the buffer: a longer name is cut and still ends in it.
  if (unzGetCurrentFileInfo64(zip, &info, rawName, kNameBufferSize - 1, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return fileError(kFileInfoFailed, zipPath);
  }
  std::string name(rawName);
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::string target = destPath + platform::kPathSeparatorText + name;

  if (name.find("__MACOSX/") != std::string::npos || isUnsafe(destPath, name, target)) {
    skipEntry(zip);
    return nullptr;
  }
  if (!acceptExisting && fileExistsAt(target)) return fileError(kTargetExists, target);
  AssetraFileHelper::ensureDirectoryExist(target, false);
  if (name.back() == '/') {  // a folder: made above
    skipEntry(zip);
    return nullptr;
  }
  if ((info.flag & kEncryptedFlag) != 0) return fileError(kOpenEntryFailed, zipPath);
  OpenEntry entry(zip);
  if (!entry.isOpen()) return fileError(kOpenEntryFailed, zipPath);

  platform::OutputFile file;
  const platform::OutputFile::OpenResult opened =
      existsNoFollow(target)
          ? platform::OutputFile::OpenResult::kExists
          : file.Open(platform::utf8ToWidePath(target), platform::OutputFile::Mode::kCreateNew);
  if (opened == platform::OutputFile::OpenResult::kExists) {  // never replaced
    entry.close();
    unzGoToNextFile(zip);
    return nullptr;
  }
  if (opened != platform::OutputFile::OpenResult::kOpened) {
    return fileError(kCreateFileFailed, zipPath);
  }
  const bool copied = copyEntry(zip, &file) == CopyResult::kDone;
  if (!file.Close() || !copied) {
    platform::RemoveFile(platform::utf8ToWidePath(target));
    return fileError(kCreateFileFailed, zipPath);
  }
  *written = true;
  return nullptr;
}

}  // namespace

std::shared_ptr<AssetraFileImpl> AssetraFileImpl::sharedInstance() {
  static AssetraProcessSingleton<AssetraFileImpl> holder;
  return holder.get();
}

std::shared_ptr<AssetraError> AssetraFileImpl::unzipFileAtPath(const std::string& zipPath,
                                                               const std::string& destPath,
                                                               bool acceptExisting,
                                                               const std::string& /*extra*/) {
  const Archive archive(zipPath);
  unzFile zip = archive.get();
  if (zip == nullptr) {
    return isEmptyArchive(zipPath) ? nullptr : fileError(kOpenArchiveFailed, zipPath);
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return fileError(kGlobalInfoFailed, zipPath);
  for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
    bool written = false;
    if (auto error = unpackEntry(zip, zipPath, destPath, acceptExisting, &written)) return error;
    if (written && index + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
      return fileError(kNextEntryFailed, zipPath);
    }
  }
  return nullptr;
}
