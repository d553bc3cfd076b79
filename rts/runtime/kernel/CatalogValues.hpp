// Value readers that the comparison and cast kernels of the catalog share: scaled integers, texts, microseconds.
#pragma once

#include "rts/runtime/kernel/KernelFamilies.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace norda::catalogvalues {

using kernelfamilies::Family;
using kernelfamilies::familyOf;

// A null flag: only bit 0 counts, whatever the byte's other bits hold.
inline bool isNull(const bool* flag) { return *reinterpret_cast<const uint8_t*>(flag) & 1; }

constexpr __int128 powerOf10(unsigned exponent) {
   __int128 result = 1;
   for (unsigned i = 0; i < exponent; ++i) result *= 10;
   return result;
}

// Rescales a scaled integer, rounding half away from zero when digits are dropped.
constexpr __int128 rescale(__int128 value, unsigned from, unsigned to) {
   if (to >= from) return value * powerOf10(to - from);
   __int128 divisor = powerOf10(from - to);
   __int128 quotient = value / divisor;
   __int128 remainder = value % divisor;
   if (2 * (remainder < 0 ? -remainder : remainder) >= divisor) quotient += value < 0 ? -1 : 1;
   return quotient;
}

inline unsigned scaleOf(Type type) { return familyOf(type) == Family::Numeric ? type.getSecondModifier() : 0; }

inline std::string_view readText(const void* input, Type type) {
   auto* text = static_cast<const RuntimeString*>(input);
   std::string_view view(text->data(), text->length());
   // Trailing blanks of character(n) values carry no meaning.
   if (type.getTag() == TypeTag::Char)
      while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
   return view;
}

inline uint64_t readMicroseconds(const void* input) {
   uint64_t value;
   std::memcpy(&value, input, 8);
   return value;
}
}
