// Run-time functions on SQL values that generated code and the server's modules call.
#pragma once

#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;
class Type;

class RuntimeFunctions {
   public:
   // The text form of a bool: blanks (0x09-0x0D, 0x20) at both ends are dropped, then
   // "1", "t", "true", "y", "yes", "on" are true and "0", "f", "false", "n", "no", "off" false,
   // letters in either case. Anything else throws 22P02 "invalid character in input string"
   // with an excerpt of the text. The byte at data[length] must be readable.
   static bool parseBool(const char* data, unsigned length);
   // The bool cast of text in generated code, in its three error modes: raising as parseBool does;
   // setting failed (only then) and returning false for text parseBool refuses; and for text known to be
   // a valid literal, deciding by its first letters without validating.
   static bool inputBool(StringAllocator& allocator, const Type& type, RuntimeString text);
   static bool inputBoolMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   static bool inputBoolKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   // Seeded 64-bit hash of a byte range (MurmurHash64A); compile-time and run-time hashes of
   // the same bytes agree.
   static uint64_t hash64(const void* bytes, uint64_t length, uint64_t seed);
};

}
