// WipeString (command.h): a string that held a request's value, wiped.
#include <openssl/crypto.h>

#include <string>

#include "command.h"

namespace decryptdll_tool {

void WipeString(std::string& text) noexcept {
  // Touch the whole buffer, the short-string area included.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace decryptdll_tool
