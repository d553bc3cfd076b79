// Reading and writing the data bytes of kernel values: integers by the width of their type, doubles, texts.
#pragma once

#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstdint>
#include <cstring>

namespace norda::kernelvalues {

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

// A kernel input of a text type as a run-time string: character(1) as its character.
inline RuntimeString readText(const void* input, Type type) {
   if (type.getTag() == TypeTag::Char1) {
      uint32_t code;
      std::memcpy(&code, input, 4);
      return StringRuntime::castCharString(code);
   }
   return *static_cast<const RuntimeString*>(input);
}

inline double readDouble(const void* input) {
   double v;
   std::memcpy(&v, input, 8);
   return v;
}

// 22003 naming the integer type whose range a value left.
[[noreturn]] inline void throwIntegerOutOfRange(TypeTag tag) {
   const char* message = tag == TypeTag::SmallInt ? "smallint out of range" : tag == TypeTag::Integer ? "integer out of range" : "bigint out of range";
   throw RuntimeException(makeSqlstate("22003"), LocalizedString("norda/rts/runtime/KernelValues", message));
}

// Stores an integer value of the target's width; 22003 outside its range.
inline void writeInteger(void* output, Type type, __int128 value) {
   switch (type.getTag()) {
      case TypeTag::SmallInt: {
         if (value < INT16_MIN || value > INT16_MAX) throwIntegerOutOfRange(TypeTag::SmallInt);
         int16_t v = static_cast<int16_t>(value);
         std::memcpy(output, &v, 2);
         return;
      }
      case TypeTag::Integer: {
         if (value < INT32_MIN || value > INT32_MAX) throwIntegerOutOfRange(TypeTag::Integer);
         int32_t v = static_cast<int32_t>(value);
         std::memcpy(output, &v, 4);
         return;
      }
      default: {
         if (value < INT64_MIN || value > INT64_MAX) throwIntegerOutOfRange(TypeTag::BigInt);
         int64_t v = static_cast<int64_t>(value);
         std::memcpy(output, &v, 8);
         return;
      }
   }
}

}
