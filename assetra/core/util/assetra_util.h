// Static helpers of the resource client: application-version range
// checks, MD5 digests of texts and files (32 lower-case hex characters),
// inner-file checks of an unpacked folder, file queries and text helpers.
// Stateless: every operation may run on any thread at once. Checks answer
// false rather than fail; only stringToInt and an empty block throw.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/export.h"

class KA_EXPORT AssetraUtil {
 public:
  AssetraUtil& operator=(const AssetraUtil&) { return *this; }
  AssetraUtil& operator=(AssetraUtil&&) noexcept { return *this; }

  // lowest <= appVersion <= highest, as dotted versions; an empty limit
  // never fails, so an empty application version passes any range.
  static bool checkAppVersion(std::string appVersion, std::string minVersion,
                              std::string maxVersion);
  // first > second, part by part; the shorter is padded with "0" parts.
  // Parts are digit strings of any length (leading zeros ignored, an
  // empty part is 0); a part with another character makes it false.
  static bool checkAppVersion(std::string first, std::string second);

  // Every listed inner file (folder + "/" + name, "\" read as "/") has its
  // digest. Names in "__MACOSX" or ".DS_Store" components are skipped;
  // absolute names or names with unsafe components fail. Stops at the
  // first failure; an empty map passes.
  static bool checkInnerMD5ForFolder(std::string folderPath,
                                     std::map<std::string, std::string> innerMd5);
  // The regular file's digest equals expectedMd5 (case-sensitive).
  static bool checkMD5ForFile(std::string filePath, std::string expectedMd5);
  // Empty when the path cannot be read as a file (directories included).
  static std::string md5File(const std::string& filePath);
  static std::string md5String(const std::string& text);

  // Something is at the path; *isDirectory tells whether it is a folder.
  static bool fileExistsAtPath(std::string path, bool* isDirectory);
  // Seconds since 1970-01-01 UTC; 0 when the path cannot be examined.
  static int64_t fileModifiyDateAtPath(const std::string& path);
  static bool isDirectory(const std::string& path);
  // The path opens as a file for reading; false for a directory.
  static bool isFileExist(const std::string& path);

  // Every character is 0-9 (true for the empty text).
  static bool isPureNumWithString(const std::string& text);
  // Stream pieces: inner empty pieces stay, a trailing delimiter adds none.
  static std::vector<std::string> split(const std::string& text, char delimiter);
  // Every piece followed by the separator, the last one too.
  static std::string join(const std::vector<std::string>& pieces, std::string separator);
  // Replaces every occurrence, left to right, never rescanning inserted text.
  static std::string replacePartOfString(const std::string& text, const std::string& part,
                                         const std::string& replacement);
  // The text after the last "." anywhere in the text ("dir.d/file" gives
  // "d/file"). For naming package files use AssetraPathRules.
  static std::string pathExtension(std::string path);
  // Only A-Z change.
  static std::string toLowerCase(const std::string& text);
  // True when the text, after leading white space, begins with "true".
  static bool stringToBool(const std::string& text);
  // 0 for empty text; otherwise std::stoi (throws std::invalid_argument,
  // std::out_of_range).
  static int32_t stringToInt(const std::string& text);
  // Runs the block at once on the calling thread; throws
  // std::bad_function_call for an empty block.
  static void assetraRunBlockOnMainThread(std::function<void()> block);
};
