// Run-time functions on SQL values that generated code and the server's modules call.
#pragma once

#include <cstdint>

namespace norda {

class RuntimeFunctions {
   public:
   // The text form of a bool: blanks (0x09-0x0D, 0x20) at both ends are dropped, then
   // "1", "t", "true", "y", "yes", "on" are true and "0", "f", "false", "n", "no", "off" false,
   // letters in either case. Anything else throws 22P02 "invalid character in input string"
   // with an excerpt of the text. The byte at data[length] must be readable.
   static bool parseBool(const char* data, unsigned length);
   // Seeded 64-bit hash of a byte range (MurmurHash64A); compile-time and run-time hashes of
   // the same bytes agree.
   static uint64_t hash64(const void* bytes, uint64_t length, uint64_t seed);
};

}
