// The std::error_category "openssl" for OpenSSL's error codes.
#include "infra/util/OpenSSLErrorCategory.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace norda::internal {

const char* openssl_error_category::name() const noexcept { return "openssl"; }

std::string openssl_error_category::message(int code) const {
   char buffer[256];
   ERR_error_string_n(static_cast<unsigned long>(static_cast<unsigned>(code)), buffer, sizeof(buffer));
   return buffer;
}

const std::error_category& openssl_category() noexcept {
   static const openssl_error_category category = [] {
      // Without the error strings OpenSSL describes codes only by number.
      OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
      return openssl_error_category();
   }();
   return category;
}

}
