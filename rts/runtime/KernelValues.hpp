// Reading and writing the data bytes of kernel values: integers by the width of their type, doubles.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdint>
#include <cstring>

namespace norda::kernelvalues {

// Moves integers and doubles between raw memory and C++ values with memcpy, so the addresses need
// no alignment. Reading takes the width from the basic type and widens to 64 bits, keeping the
// sign of signed types and filling UInt32 with zeros. Writing takes the width from the type tag
// and checks the range before it stores. In both directions a type without a case of its own
// counts as eight bytes wide.
inline int64_t readInteger(const void* input, Type type) {
   switch (type.getBasicType()) {
      case BasicType::Int16: {
         int16_t v;
         std::memcpy(&v, input, 2);
         return v;
      }
      case BasicType::Int32: {
         int32_t v;
         std::memcpy(&v, input, 4);
         return v;
      }
      case BasicType::UInt32: {
         uint32_t v;
         std::memcpy(&v, input, 4);
         return v;
      }
      default: {
         int64_t v;
         std::memcpy(&v, input, 8);
         return v;
      }
   }
}

inline double readDouble(const void* input) {
   double v;
   std::memcpy(&v, input, 8);
   return v;
}

// Stores an integer value of the target's width; 22003 outside its range.
inline void writeInteger(void* output, Type type, __int128 value) {
   switch (type.getTag()) {
      case TypeTag::SmallInt: {
         if (value < INT16_MIN || value > INT16_MAX) RuntimeException::throwOverflow();
         int16_t v = static_cast<int16_t>(value);
         std::memcpy(output, &v, 2);
         return;
      }
      case TypeTag::Integer: {
         if (value < INT32_MIN || value > INT32_MAX) RuntimeException::throwOverflow();
         int32_t v = static_cast<int32_t>(value);
         std::memcpy(output, &v, 4);
         return;
      }
      default: {
         // The 128-bit parameter makes this test possible: a result such as 2^63 arrives intact
         // and is refused, not wrapped.
         if (value < INT64_MIN || value > INT64_MAX) RuntimeException::throwOverflow();
         int64_t v = static_cast<int64_t>(value);
         std::memcpy(output, &v, 8);
         return;
      }
   }
}

}
