// Text and binary output of bool and date values.
#pragma once

#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

class BoolDateRuntime {
   public:
   // "t" or "f", as the PostgreSQL text form.
   static void outputBool(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // One byte, 1 or 0.
   static void outputPGBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // One byte, true when it is not 0; 22P03 for another length.
   static data128_t inputPGBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString input);
   // A date (Julian day number) as "YYYY-MM-DD"; years before 1 as their BC year with " BC".
   static void outputDate(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Days since 2000-01-01 as a big-endian signed 32-bit integer; the first and last day, which hold the
   // infinities, as its smallest and largest value.
   static void outputPGBinaryDate(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
};

}
