#include "assetra/core/util/assetra_path_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(AssetraPathRulesTest, AcceptsOnlyPlainPathComponents) {
  for (const char* text : {"res", "res_1.2", "a b", "..x", "\xe8\xb5\x84\xe6\xba\x90", "-"}) {
    EXPECT_TRUE(AssetraPathRules::isSafePathComponent(text)) << text;
  }
  const std::string withNul("a\0b", 3);
  for (const std::string& text :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a\\b"), withNul, std::string("a\nb"), std::string("\x7f"),
        std::string("/")}) {
    EXPECT_FALSE(AssetraPathRules::isSafePathComponent(text)) << text;
  }
}

TEST(AssetraPathRulesTest, NormalisesRelativeNames) {
  const struct {
    const char* name;
    const char* normalized;  // nullptr: refused
  } cases[] = {
      {"a.txt", "a.txt"},
      {"dir\\sub\\f.png", "dir/sub/f.png"},
      {"dir/sub\\f", "dir/sub/f"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\abs", nullptr},
      {"a//b", nullptr},
      {"a/", nullptr},
      {"./a", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    const bool ok = AssetraPathRules::normalizeRelativePath(c.name, &out);
    EXPECT_EQ(ok, c.normalized != nullptr) << c.name;
    EXPECT_EQ(out, c.normalized != nullptr ? c.normalized : "untouched") << c.name;
  }
  EXPECT_TRUE(AssetraPathRules::isArchiveJunkPath("__MACOSX/._a"));
  EXPECT_TRUE(AssetraPathRules::isArchiveJunkPath("sub/.DS_Store"));
  EXPECT_FALSE(AssetraPathRules::isArchiveJunkPath("a.DS_Store"));
  EXPECT_FALSE(AssetraPathRules::isArchiveJunkPath("x__MACOSX/a"));
}

TEST(AssetraPathRulesTest, TakesPackageExtensionsFromTheAddressPath) {
  const struct {
    const char* url;
    const char* extension;
  } cases[] = {
      {"https://cdn.example.com/res/a.zip", "zip"},
      {"https://cdn.example.com/res/a.zip?sig=x.y", "zip"},
      {"https://cdn.example.com/res/a.ZIP#frag", "ZIP"},
      {"https://cdn.example.com/res/a.tar.gz", "gz"},
      {"https://cdn.example.com/res/a.7z", "7z"},
      {"cdn.example.com/pkg", ""},
      {"https://cdn.example.com", ""},            // the host's dots are no extension
      {"https://cdn.example.com/", ""},
      {"https://cdn.example.com/dir.d/file", ""},  // only the last segment counts
      {"https://cdn.example.com/a.", ""},
      {"https://cdn.example.com/a.toolongext", ""},
      {"https://cdn.example.com/a.z-p", ""},
      {"https://cdn.example.com/a.resc", ""},  // would collide with the other paths
      {"https://cdn.example.com/a.COMP", ""},
      {"https://cdn.example.com/a.diff", ""},
      {"https://cdn.example.com/a.Lock", ""},
      {"https://cdn.example.com/a.%2e%2e", ""},
      {"//cdn.example.com/a.bin", "bin"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssetraPathRules::downloadUrlExtension(c.url), c.extension) << c.url;
  }
}

}  // namespace
