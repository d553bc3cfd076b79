// The text that a cast of a number, boolean, date or time value into a string type gives, for compile-time
// folding and for generated code alike, so that both cast the same way.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <string>

namespace norda {

class StringAllocator;

class [[gnu::visibility("default")]] ValueText {
   public:
   // Whether format gives the text of values of the type.
   static bool hasText(Type type);
   // The text of the value whose data bytes lie at input (16 bytes readable): integers, numeric and double
   // precision as their output gives them, booleans as true and false, dates, times, timestamps and intervals
   // in their output style. Empty for types without a text.
   static std::string format(const void* input, Type type);
   // The same for generated code: value holds the data of a value of at most 8 bytes (sign-extended integers,
   // the bits of a double); the string is allocated for the query (temporary selects the calling thread's
   // temporary memory instead).
   static RuntimeString castToText(StringAllocator& allocator, Type type, uint64_t value, bool temporary);
   // The same for a 16-byte interval value, which does not fit one data word.
   static RuntimeString castIntervalToText(StringAllocator& allocator, data128_t value, bool temporary);
};

}
