/*
 * Checks the steps an address goes through: acceptance, the split into scheme, host, port and
 * path, and the resolving of a redirect's location against the address that sent it. Acceptance is
 * compared with std::regex on the same input, while the other steps use tables of expected
 * results. Acceptance is looser than usability: an address with port 65536 matches the expression,
 * yet its split has port 0 and isUsable() is false. The tests share no state.
 */
#include "assetra/default_injectImpl/download/curl_download/download_url.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace assetra {
namespace {

TEST(DownloadUrlTest, AcceptsExactlyWhatTheExpressionMatches) {
  const std::regex expression(R"(^(https?|ftp)://[^\s/$.?#].[^\s]*)");
  const std::string cases[] = {
      "https://127.0.0.1/a.zip",
      "http://example.com",
      "ftp://files.example.com/a",
      "https://ab",
      "https://a",          // one character after "://"
      "https://",           // none
      "HTTPS://127.0.0.1/a",
      "Http://127.0.0.1/a",
      "httpx://127.0.0.1/a",
      "file:///etc/passwd",
      "https:/127.0.0.1/a",
      " https://127.0.0.1/a",
      "https://127.0.0.1/a b",  // a blank later on
      "https://a b",            // a blank as the second character is matched by "."
      "https://a\nb",
      "https://a\rb",
      "https://a\tb",
      "https://a\vb",
      "https://a\fb",
      "https://a/b\n",
      "https:// a",
      "https:///a",
      "https://$a",
      "https://.a",
      "https://?a",
      "https://#a",
      "https://:443/a",
      "https://a:70000/x",
      std::string("https://\0a", 10),
      std::string("https://a\0", 10),
      "https://\xc3\xa9t\xc3\xa9/\xe6\x96\x87",
      "https://a/\xa0\x85",
      "https://127.0.0.1:8443/path?q=1&r=%20#frag",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(isAcceptedDownloadUrl(url), std::regex_match(url, expression));
  }
}

TEST(DownloadUrlTest, RefusesAddressesOverTheLimit) {
  const std::string base = "https://127.0.0.1/";
  // base has 18 characters, and the padding brings the address to exactly kMaxDownloadUrlLength,
  // which is still accepted.
  const std::string longest = base + std::string(kMaxDownloadUrlLength - base.size(), 'a');
  EXPECT_TRUE(isAcceptedDownloadUrl(longest));
  EXPECT_FALSE(isAcceptedDownloadUrl(longest + "a"));
}

TEST(DownloadUrlTest, SplitsHostPortAndPath) {
  // Port 0 in the result stands for an empty, malformed or too large port as well as a literal 0,
  // and makes the address unusable. The host part runs up to the first "/", which is why "a?b"
  // stays whole and is unusable too.
  const struct {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    bool usable;
  } cases[] = {
      {"https://127.0.0.1", "https", "127.0.0.1", 443, "/", true},
      {"https://127.0.0.1:8443/a/b.zip?x=1&y=2", "https", "127.0.0.1", 8443, "/a/b.zip?x=1&y=2",
       true},
      {"http://host/a", "http", "host", 80, "/a", true},
      {"ftp://host:2121/a", "ftp", "host", 2121, "/a", true},
      {"https://[::1]:9443/x", "https", "[::1]", 9443, "/x", true},
      {"https://[::1]/x", "https", "[::1]", 443, "/x", true},
      {"https://host:0/x", "https", "host", 0, "/x", false},
      {"https://host:65535/x", "https", "host", 65535, "/x", true},
      {"https://host:65536/x", "https", "host", 0, "/x", false},
      {"https://host:99999999999999/x", "https", "host", 0, "/x", false},
      {"https://host:/x", "https", "host", 0, "/x", false},
      {"https://host:abc/x", "https", "host", 0, "/x", false},
      {"https://:8443/x", "https", "", 8443, "/x", false},
      {"https://a?b/x", "https", "a?b", 443, "/x", false},
      {"https://user@host/x", "https", "user@host", 443, "/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const DownloadUrl split = splitDownloadUrl(c.url);
    EXPECT_EQ(split.scheme, c.scheme);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
    EXPECT_EQ(split.path, c.path);
    EXPECT_EQ(split.isUsable(), c.usable);
  }
  EXPECT_EQ(splitDownloadUrl("https://h:8443/x").clientBase(), "https://h:8443");
  // The port is written out even where the address had none, and an ftp address gets an http
  // client.
  EXPECT_EQ(splitDownloadUrl("ftp://h/x").clientBase(), "http://h:80");
}

TEST(DownloadUrlTest, ResolvesRedirectLocations) {
  const DownloadUrl from = splitDownloadUrl("https://a.example:8443/dir/file.zip?x=1");
  // "other.zip" replaces what follows the last slash of /dir/file.zip, and the old query goes with
  // it. An empty location also drops ?x=1, and a fragment is left out of the result.
  const struct {
    const char* location;
    const char* expected;
  } cases[] = {
      {"http://b.example/new.zip", "http://b.example/new.zip"},
      {"//c.example/x", "https://c.example/x"},
      {"/root.zip?y=2", "https://a.example:8443/root.zip?y=2"},
      {"other.zip", "https://a.example:8443/dir/other.zip"},
      {"sub/other.zip", "https://a.example:8443/dir/sub/other.zip"},
      {"?y=2", "https://a.example:8443/dir/file.zip?y=2"},
      {"/x#frag", "https://a.example:8443/x"},
      {"", "https://a.example:8443/dir/file.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(resolveLocation(from, c.location), c.expected);
  }
}

}  // namespace
}  // namespace assetra
