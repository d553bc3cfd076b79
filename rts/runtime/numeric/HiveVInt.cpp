// Reading and writing the variable-length integers of the lazy-binary columnar forms.
#include "rts/runtime/numeric/HiveVInt.hpp"

#include <bit>

namespace norda::hivevint {

bool read(const char* bytes, unsigned length, unsigned limit, int64_t& value, unsigned& size) {
   if (length == 0) return false;
   const auto first = static_cast<int8_t>(bytes[0]);
   // The marker splits at -120: -113 to -120 announce 1 to 8 payload bytes of a non-negative
   // value, -121 to -128 the same counts for a negative one.
   if (first >= -112) {
      size = 1;
      value = first;
      return true;
   }
   const bool negative = first < -120;
   const unsigned count = negative ? static_cast<unsigned>(-120 - first) : static_cast<unsigned>(-112 - first);
   size = 1 + count;
   // Must come before the loop, which trusts count; size is already set here even when the read
   // fails.
   if (size > limit || length < size) return false;
   uint64_t payload = 0;
   for (unsigned i = 1; i <= count; ++i) payload = payload << 8 | static_cast<unsigned char>(bytes[i]);
   value = static_cast<int64_t>(negative ? ~payload : payload);
   return true;
}

unsigned write(int64_t value, char* out) {
   if (value >= -112 && value <= 127) {
      out[0] = static_cast<char>(value);
      return 1;
   }
   const bool negative = value < 0;
   const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
   // Zero and -1 took the one-byte form, so magnitude has at least one bit and count is 1 to 8:
   // 128 becomes -113 0x80, and -113 becomes -121 0x70.
   const auto count = static_cast<unsigned>((64 - std::countl_zero(magnitude) + 7) / 8);
   out[0] = static_cast<char>((negative ? -120 : -112) - static_cast<int>(count));
   for (unsigned i = 0; i < count; ++i) out[1 + i] = static_cast<char>(magnitude >> (8 * (count - 1 - i)));
   return 1 + count;
}

}
