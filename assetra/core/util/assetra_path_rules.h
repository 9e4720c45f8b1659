// Rules for texts from remote records that end up in local paths: one
// path component (resource ids), relative inner-file names (zip entries,
// inner-file digests, sub-files) and the extension of a download address.
// Stateless; safe from any thread. Internal to the library.
#pragma once

#include <string>
#include <vector>

class AssetraPathRules {
 public:
  // May the text be used as one path component: not empty, not "." or
  // "..", no "/" or "\", no NUL or other control character.
  static bool isSafePathComponent(const std::string& text);

  // The "/"-separated components, empty ones included: "" gives [""] and
  // "a/" gives ["a", ""].
  static std::vector<std::string> components(const std::string& path);

  // Normalises a relative name from a remote record ("\" becomes "/").
  // False (and *out untouched) when the name is absolute or one of its
  // components fails isSafePathComponent (so "a//b" and "a/" fail too).
  static bool normalizeRelativePath(const std::string& name, std::string* out);

  // Whether a normalised relative name lies in an archive's junk folders:
  // a component is "__MACOSX" or ".DS_Store".
  static bool isArchiveJunkPath(const std::string& normalized);

  // Extension of a download address for naming its package file: the
  // text after the last "." of the last segment of the address's path
  // (query and fragment cut off, host skipped), only when it is 1 to 8
  // ASCII letters or digits and not "resc", "comp", "diff" or "lock" in
  // any case. Empty otherwise.
  static std::string downloadUrlExtension(const std::string& url);
};
