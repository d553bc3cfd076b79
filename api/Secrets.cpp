// Secrets from the kernel's random source.
#include "api/Secrets.hpp"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <system_error>
#include <vector>

namespace nordaapi {

namespace {

// Secrets are drawn from getrandom() and returned as text: raw bytes are collected first, then
// written as two hexadecimal digits each, and the GUID form is cut from 32 such digits. The loop
// continues after short reads and interrupted calls, so callers get the full count or a
// std::system_error.
std::vector<unsigned char> randomBytes(size_t count) {
   std::vector<unsigned char> bytes(count);
   for (size_t filled = 0; filled < count;) {
      ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
      if (n < 0) {
         if (errno == EINTR) continue;
         throw std::system_error(errno, std::generic_category(), "getrandom()");
      }
      filled += static_cast<size_t>(n);
   }
   return bytes;
}

std::string hex(const std::vector<unsigned char>& bytes) {
   static constexpr char digits[] = "0123456789abcdef";
   std::string text;
   for (unsigned char byte : bytes) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
   }
   return text;
}

}

std::string randomHex(size_t bytes) { return hex(randomBytes(bytes)); }

std::string randomGuidText() {
   std::string digits = randomHex(16);
   for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   // The 32 digits are cut 8-4-4-4 and the remaining 12.
   return "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
      "-" + digits.substr(20) + "}";
}

bool sameSecret(const std::string& a, const std::string& b) noexcept {
   // Unequal lengths return at once, which also keeps b[i] in range below.
   if (a.size() != b.size()) return false;
   unsigned char difference = 0;
   for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
   return difference == 0;
}

}
