/*
 * Compares dotted versions, computes MD5 digests through OpenSSL, queries files and transforms
 * texts, with no state kept between calls. The range check is two calls of the two-version
 * comparison. The folder check normalises each listed name and hands the file to the single-file
 * check, which compares the computed hex text with the expected one. A digest that cannot be
 * computed comes back as empty text, so callers see a failed read as a mismatch.
 */
#include "assetra/core/util/assetra_util.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "assetra/core/assetra_log.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "platform/file_status.h"
#include "platform/path.h"

namespace {

constexpr size_t kDigestBlock = 4096;

// Lets the owning pointer free the OpenSSL context on each early return of md5File.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

std::string hexDigest(const unsigned char* digest, unsigned int length) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so byte 0x0a becomes "0a". The digits are lower-case, and checkMD5ForFile
    // compares exactly, so an expected digest in upper case does not match.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A digit string without its leading zeros ("" and "000" become "0").
std::string canonicalNumber(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

// Compares canonical digit strings: -1, 0 or 1.
int compareNumbers(const std::string& a, const std::string& b) {
  // Needs both numbers without leading zeros: then the longer one is larger ("10" over "9"), and
  // at equal length text order is number order. No conversion to an integer means no overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool AssetraUtil::checkAppVersion(std::string appVersion, std::string minVersion,
                                  std::string maxVersion) {
  // Fails only when the minimum is provably greater. Minimum "1.2.1" against application "1.2"
  // compares 1.2.1 with 1.2.0 and is refused; equal versions pass.
  if (checkAppVersion(minVersion, appVersion)) {
    ASSETRA_LOG(3, "AssetraUtil::checkAppVersion", "检查最低版本限制：不通过");
    return false;
  }
  // The comparison answers false for versions it cannot compare, so after the negation such a
  // maximum sets no limit.
  return !checkAppVersion(appVersion, maxVersion);
}

bool AssetraUtil::checkAppVersion(std::string first, std::string second) {
  if (first.empty() || second.empty()) return false;
  std::vector<std::string> a = split(first, '.');
  std::vector<std::string> b = split(second, '.');
  while (a.size() < b.size()) a.push_back("0");
  while (b.size() < a.size()) b.push_back("0");
  for (size_t i = 0; i < a.size(); ++i) {
    // Parts are examined only as they are reached: "2.x" against "1.0" is decided by 2 over 1,
    // while "1.x" against "1.0" gets to the "x" and yields false.
    if (!isPureNumWithString(a[i]) || !isPureNumWithString(b[i])) {
      ASSETRA_LOG(3, "AssetraUtil::checkAppVersion", "含有非数字，则无法比较，忽略");
      return false;
    }
    const std::string left = canonicalNumber(a[i]);
    const std::string right = canonicalNumber(b[i]);
    const int order = compareNumbers(left, right);
    if (order == 0) continue;
    ASSETRA_LOG(3, "AssetraUtil::checkAppVersion", "appVerNum:" + left);
    ASSETRA_LOG(3, "AssetraUtil::checkAppVersion", "maxVerNum:" + right);
    return order > 0;
  }
  return false;
}

bool AssetraUtil::checkInnerMD5ForFolder(std::string folderPath,
                                         std::map<std::string, std::string> innerMd5) {
  for (const auto& [name, digest] : innerMd5) {
    std::string relative;
    if (!AssetraPathRules::normalizeRelativePath(name, &relative)) {
      ASSETRA_LOG(4, "AssetraUtil::checkInnerMD5ForFolder", "Inner file name refused:" + name);
      return false;
    }
    // Comes after normalisation, so junk names written with backslashes are recognised, and an
    // unsafe name fails even inside a junk folder.
    if (AssetraPathRules::isArchiveJunkPath(relative)) continue;
    if (!checkMD5ForFile(folderPath + platform::kPathSeparatorText + relative, digest)) {
      return false;
    }
  }
  return true;
}

bool AssetraUtil::checkMD5ForFile(std::string filePath, std::string expectedMd5) {
  // md5File returns empty text on failure, so an empty expected digest would otherwise match a
  // file that could not be read.
  if (filePath.empty() || expectedMd5.empty()) return false;
  if (!isFileExist(filePath) || isDirectory(filePath)) return false;
  const std::string actual = md5File(filePath);
  if (actual == expectedMd5) return true;
  ASSETRA_LOG(4, "AssetraUtil::checkMD5ForFile",
              "File md5 verification failed:" + filePath + "expected md5:" + expectedMd5 +
                  "file md5:" + actual);
  return false;
}

std::string AssetraUtil::md5File(const std::string& filePath) {
  if (isDirectory(filePath)) return std::string();
  std::ifstream in(platform::utf8ToWidePath(filePath), std::ios::binary);
  if (!in.is_open()) return std::string();
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::string();
  char block[kDigestBlock];
  while (true) {
    in.read(block, sizeof(block));
    const std::streamsize got = in.gcount();
    // A file of exactly 4096 bytes fills one block and then reads 0 bytes; that last read adds
    // nothing to the digest and ends the loop below.
    if (got > 0 && EVP_DigestUpdate(context.get(), block, static_cast<size_t>(got)) != 1) {
      return std::string();
    }
    if (got < static_cast<std::streamsize>(sizeof(block))) break;
  }
  // A short read normally means the end of the file and sets only the eof and fail bits. The bad
  // bit marks a real read error, where the digest would cover just part of the content.
  if (in.bad()) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
  return hexDigest(digest, length);
}

std::string AssetraUtil::md5String(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Empty text is valid input and gives the digest of zero bytes; an empty result means that
  // OpenSSL failed.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    return std::string();
  }
  return hexDigest(digest, length);
}

bool AssetraUtil::fileExistsAtPath(std::string path, bool* isDirectory) {
  platform::FileStatus status;
  if (!platform::QueryFileStatus(path, &status)) return false;
  // Callers that don't need the kind may pass null. The flag is left untouched when the query
  // fails, so it is meaningful only after a true result.
  if (isDirectory != nullptr) *isDirectory = status.is_directory;
  return true;
}

int64_t AssetraUtil::fileModifiyDateAtPath(const std::string& path) {
  platform::FileStatus status;
  return platform::QueryFileStatus(path, &status) ? status.modify_time : 0;
}

bool AssetraUtil::isDirectory(const std::string& path) {
  platform::FileStatus status;
  return platform::QueryFileStatus(path, &status) && status.is_directory;
}

bool AssetraUtil::isFileExist(const std::string& path) {
  // A directory opens as a stream here; it is no file.
  if (path.empty() || isDirectory(path)) return false;
  // Opening is the test, so a file that exists but may not be read counts as absent.
  std::ifstream in(platform::utf8ToWidePath(path), std::ios::binary);
  return in.good();
}

bool AssetraUtil::isPureNumWithString(const std::string& text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

std::vector<std::string> AssetraUtil::split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}

std::string AssetraUtil::join(const std::vector<std::string>& pieces, std::string separator) {
  std::string text;
  // Pieces "a" and "b" with "," give "a,b,". Since split adds no piece for a trailing delimiter,
  // it restores the same list when no piece contains the separator character.
  for (const std::string& piece : pieces) text += piece + separator;
  return text;
}

std::string AssetraUtil::replacePartOfString(const std::string& text, const std::string& part,
                                             const std::string& replacement) {
  // An empty part would match at every position and the loop would not end. An empty replacement
  // also returns the text unchanged, so this cannot be used to delete a part.
  if (text.empty() || part.empty() || replacement.empty()) return text;
  std::string result = text;
  // Continues behind the inserted text, so replacing "a" with "aa" turns "aba" into "aabaa" and
  // ends.
  for (size_t pos = result.find(part); pos != std::string::npos;
       pos = result.find(part, pos + replacement.size())) {
    result.replace(pos, part.size(), replacement);
  }
  return result;
}

std::string AssetraUtil::pathExtension(std::string path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string AssetraUtil::toLowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool AssetraUtil::stringToBool(const std::string& text) {
  size_t start = 0;
  // The range from tab to carriage return covers the other ASCII white space. start stops at the
  // size at the latest, so the compare below stays in range and blank text gives false.
  while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r'))) {
    ++start;
  }
  return text.compare(start, 4, "true") == 0;
}

int32_t AssetraUtil::stringToInt(const std::string& text) {
  if (text.empty()) return 0;
  // Parsing stops at the first character that doesn't fit, so "12abc" gives 12, while "abc"
  // throws.
  return std::stoi(text);
}

// The block has finished when this returns, and an exception it throws reaches the caller.
void AssetraUtil::assetraRunBlockOnMainThread(std::function<void()> block) { block(); }
