// A minimal host: prints the library version and reads a typed value
// that arrives Base64-encoded, using only exported classes and functions.
#include <cstdio>
#include <string>

#include "ka_version.h"
#include "konfa/core/internal/util/base64.h"
#include "konfa/core/konfa_types.h"

int main() {
  std::printf("library version %s\n", KA_VERSION_STRING);

  const std::string encoded = "WzEsICJ0d28iLCAzLjVd";  // [1, "two", 3.5]
  konfa::KonfaData item("sample.list");
  if (!konfa::Base64Decode(encoded.data(), encoded.size(), &item.config_value)) {
    std::fprintf(stderr, "sample value is not Base64\n");
    return 1;
  }
  std::printf("%s = %s (%zu elements)\n", item.key.c_str(), item.config_value.c_str(),
              item.arrayValue().size());
  item.config_value = "YES";
  std::printf("as a switch: %s\n", item.boolValue() ? "on" : "off");
  return 0;
}
