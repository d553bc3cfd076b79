// The built-in function table: function numbers with their arity and plan names.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda::algebra {

struct BuiltinFunction {
   uint32_t number;
   // 1 unary, 2 binary, anything else a general call.
   uint32_t arity;
   const char* name;
};

class BuiltinFunctions {
   public:
   static constexpr uint32_t andFunction = 124;
   static constexpr uint32_t orFunction = 168;

   // The entry of the number; null for a number that names no function built so far.
   static const BuiltinFunction* find(uint32_t number);
   static const BuiltinFunction* find(std::string_view name);
};

}
