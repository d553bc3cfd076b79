// Random version-4 UUIDs from OpenSSL's generator.
#include "infra/osdep/ProcessEnvironment.hpp"

#include "infra/util/OpenSSLErrorCategory.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <system_error>

namespace norda {

// Fills a UUID with random bytes, then fixes its version and variant bits.
UUID generateUUID() {
   UUID uuid;
   if (::RAND_bytes(uuid.bytes, sizeof(uuid.bytes)) != 1)
      throw std::system_error(static_cast<int>(::ERR_get_error()), internal::openssl_category(), "RAND_bytes()");
   uuid.bytes[6] = (uuid.bytes[6] & 0x0F) | 0x40;
   // The top two bits become 10, the variant: 0xF5 turns into 0xB5.
   uuid.bytes[8] = (uuid.bytes[8] & 0x3F) | 0x80;
   return uuid;
}

}
